#!/usr/bin/env python3
"""The no-caller check on a small checkout of its own: it names the functions nothing calls and
only those, whatever the language, Qt or a template calls for us, and is silent when all are called."""
import os
import re
import subprocess
import sys
import tempfile

script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-callers")
failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else "\n     " + detail))
    failures += 0 if ok else 1


FILES = {
    "VellCore/area/Widget.h": """#pragma once
#include <QObject>
class Widget : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level NOTIFY levelChanged)
public:
    Widget();
    ~Widget() override;
    int level() const { return 1; }
    int called() const { return 2; }
    int deadGetter() const { return 3; } // called() in a comment is no call: deadGetter()
    int onlyTests() const { return 4; }
    int forSubclasses() const { return 7; }
    Q_INVOKABLE void fromScript();
    bool operator==(const Widget &) const = default;
    void paintEvent(QPaintEvent *) override;
public slots:
    void byName();
signals:
    void levelChanged();
};
""",
    "VellCore/area/Widget.cpp": """#include "area/Widget.h"
#include "area/Rows.h"
Widget::Widget() { QMetaObject::invokeMethod(this, "byName"); }
Widget::~Widget() = default;
void Widget::fromScript() {}
void Widget::byName() {}
void Widget::paintEvent(QPaintEvent *) { emit levelChanged(); }
namespace {
int localDead() { return 5; }
int localUsed() { return 6; }
struct Row
{
    static Row fromRow(int) { return {}; }
};
}
// A string that only holds the word is no call: Qt is given a name alone.
const char *said = "localDead is not named here";
int useAll(const Widget &w) { return w.called() + localUsed() + fetch<Row>(); }
""",
    "VellCore/area/Rows.h": """#pragma once
// A template reaches what its argument provides without seeing the argument's header.
template<class R>
int fetch() { R::fromRow(1); return 0; }
""",
    "VellCore/other/Alone.h": """#pragma once
// Sees nothing of Widget: its words are no calls of Widget's functions.
inline int sameWordElsewhere() { return 0; }
inline int useAll2() { int deadGetter = 0; return deadGetter; }
""",
    "companion/Sub.h": """#pragma once
#include "area/Widget.h"
// A derived class calls its base's members without naming an object.
class Sub : public Widget
{
public:
    int total() const { return forSubclasses(); }
};
""",
    "companion/main.cpp": """#include "Sub.h"
int useAll(const Widget &w);
// A variable named like a member is no call of it, though this file sees the member.
int main() { Widget w; int deadGetter = 0; return useAll(w) + Sub().total() + deadGetter; }
""",
    "fuzz/Targets.cpp": """#include "area/Widget.h"
int fuzzOnly();
""",
    "tests/area/WidgetTest.cpp": """#include "area/Widget.h"
int t() { return Widget().onlyTests(); }
""",
}


def run(root, *args):
    env = dict(os.environ, CHECK_CALLERS_ROOT=root)
    done = subprocess.run([sys.executable, script, *args], env=env, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def names(out):
    # A name inside an anonymous namespace carries a number of ctags' own.
    return sorted(re.sub(r"^__anon\w+::", "(anonymous)::", line.rsplit(": ", 1)[1]) for line in out.splitlines()[1:])


with tempfile.TemporaryDirectory() as root:
    for path, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    subprocess.run(["git", "init", "-q", root], check=True)
    subprocess.run(["git", "-C", root, "add", "-A"], check=True)

    code, out, err = run(root)
    found = names(out)
    # useAll2 and sameWordElsewhere are free functions nothing calls either.
    want = ["(anonymous)::localDead", "Widget::deadGetter", "sameWordElsewhere", "useAll2"]
    check("names what nothing calls, and only that", found == want, f"got {found}, stderr {err}")
    check("fails when it names any", code == 1, f"exit {code}")

    code, out, _ = run(root, "--outside-tests")
    check("--outside-tests adds what only tests call", "Widget::onlyTests" in names(out), out)

    # Give each dead function a caller: the check is silent and passes.
    with open(os.path.join(root, "companion/main.cpp"), "w") as f:
        f.write('#include "Sub.h"\n#include "other/Alone.h"\nint useAll(const Widget &w);\n'
                "int main() { Widget w; return useAll(w) + Sub().total() + w.deadGetter() + sameWordElsewhere()"
                " + useAll2(); }\n")
    widget = os.path.join(root, "VellCore/area/Widget.cpp")
    with open(widget) as f:
        text = f.read()
    with open(widget, "w") as f:
        f.write(text.replace("w.called() + localUsed()", "w.called() + localUsed() + localDead()"))
    code, out, err = run(root)
    check("silent when every function has a caller", code == 0 and out == "", f"exit {code}: {out} {err}")

sys.exit(1 if failures else 0)
