#!/usr/bin/env python3
"""Task lists for the import's tests, written by programs of their own: todoman (its command line,
and its task writer for what the command line doesn't take) into a vdir, and python3-icalendar into
an .ics file. Times are written in the zone the caller's TZ names.

  write_tasks.py vdir ROOT        lists Work and Errands, and Groceries in the account Household
  write_tasks.py more ROOT        one more task in Work, after a first import
  write_tasks.py ics FILE         two calendars in one file, with alarms and repeats
  write_tasks.py many ROOT COUNT  COUNT tasks in one list, through todoman's task writer
"""
import json
import os
import subprocess
import sys
from datetime import date, datetime, timedelta, timezone

import icalendar
import pytz
from zoneinfo import ZoneInfo


def todoman(config, *args, stdin=None):
    result = subprocess.run(["todoman", "--config", config, *args], input=stdin,
                            capture_output=True, text=True, check=True)
    return result.stdout


def config_for(root, glob):
    name = glob.replace("/", "-").replace("*", "all")
    path = os.path.join(root, ".todoman-" + name + ".py")
    with open(path, "w") as f:
        f.write(f'path = "{os.path.join(root, glob)}"\n')
        f.write('date_format = "%Y-%m-%d"\ntime_format = "%H:%M"\ndefault_due = 0\n')
        f.write(f'cache_path = "{os.path.join(root, ".cache-" + name)}.sqlite3"\n')
    return path


def new_task(config, listname, summary, *options, description=None):
    args = ["new", "-l", listname, *options]
    if description is not None:
        args.append("-r")
    todoman(config, *args, summary, stdin=description)


def done_task(config, summary):
    for task in json.loads(todoman(config, "--porcelain", "list", "--status", "ANY")):
        if task["summary"] == summary:
            todoman(config, "done", str(task["id"]))
            return
    raise SystemExit(f"no task {summary!r}")


def uid_of(path):
    with open(path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    return str(next(iter(cal.walk("VTODO")))["UID"])


def file_of(folder, summary):
    for name in sorted(os.listdir(folder)):
        if name.endswith(".ics"):
            with open(os.path.join(folder, name), "rb") as f:
                for todo in icalendar.Calendar.from_ical(f.read()).walk("VTODO"):
                    if str(todo.get("SUMMARY")) == summary:
                        return os.path.join(folder, name)
    raise SystemExit(f"no task {summary!r} in {folder}")


def relate(child_path, parent_uid):
    # Another client making a task a subtask: todoman keeps what it doesn't know of a task.
    with open(child_path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    for todo in cal.walk("VTODO"):
        todo.add("RELATED-TO", parent_uid, parameters={"RELTYPE": "PARENT"})
    with open(child_path, "wb") as f:
        f.write(cal.to_ical())


def writer_task(folder, listname, summary, **fields):
    # todoman's own task writer, for the fields its command line doesn't take.
    from todoman.model import Todo, TodoList, VtodoWriter
    todo = Todo(new=True, list=TodoList(listname, folder))
    todo.summary = summary
    for key, value in fields.items():
        setattr(todo, key, value)
    VtodoWriter(todo).write()
    return todo


def vdir(root):
    for folder in ("Work", "Errands", "Household/Groceries"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, "Errands", "displayname"), "w") as f:
        f.write("Errands & Chores\n")
    top = config_for(root, "*")
    house = config_for(root, "Household/*")
    work = os.path.join(root, "Work")

    new_task(top, "Work", "Write report", "--due", "2025-03-07", "--priority", "high",
             description="Two pages.\n- [ ] not a subtask\n\nSee https://example.org/report")
    new_task(top, "Work", "Call Bob", "--due", "2025-03-08 18:30", "--priority", "low")
    new_task(top, "Work", "Plan trip", "--start", "2025-04-01 09:00")
    new_task(top, "Work", "Book hotel", "--due", "2025-04-02")
    new_task(top, "Work", "Book train")
    new_task(top, "Work", "Pay rent", "--due", "2025-03-01")
    done_task(top, "Pay rent")
    writer_task(work, "Work", "Standup", rrule="FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
                due=datetime(2025, 3, 3, 9, 15), categories=["meetings", "team work"])
    writer_task(work, "Work", "Review budget", rrule="FREQ=MONTHLY;BYDAY=-1FR", due=date(2025, 3, 28))
    parent = uid_of(file_of(work, "Plan trip"))
    relate(file_of(work, "Book hotel"), parent)
    relate(file_of(work, "Book train"), parent)

    new_task(top, "Errands & Chores", "Post office", description="Parcel for Anna")
    new_task(house, "Groceries", "Milk", "--due", "2025-03-07")


def more(root):
    new_task(config_for(root, "*"), "Work", "Send invoice", "--due", "2025-03-10")


def ics(path):
    def calendar(name):
        cal = icalendar.Calendar()
        cal.add("prodid", "-//tests//EN")
        cal.add("version", "2.0")
        if name:
            cal.add("x-wr-calname", name)
        return cal

    def task(uid, summary, **props):
        todo = icalendar.Todo()
        todo.add("uid", uid)
        todo.add("summary", summary)
        todo.add("dtstamp", datetime(2025, 1, 1, 8, 0))
        for key, value in props.items():
            todo.add(key.replace("_", "-"), value)
        return todo

    def alarm(trigger, **params):
        a = icalendar.Alarm()
        a.add("action", "DISPLAY")
        a.add("description", "Reminder")
        a.add("trigger", trigger, parameters=params)
        return a

    home = calendar("Home")
    # An all-day task with an alert the evening before: it becomes a reminder at that moment.
    plants = task("plants", "Water plants", due=date(2025, 3, 9), created=datetime(2025, 1, 2, 9, 0),
                  rrule={"freq": "daily", "interval": 3})
    plants.add_component(alarm(timedelta(hours=-6)))
    home.add_component(plants)
    # Due at a time in another zone, with a relative alert at that time and an absolute one an hour
    # before.
    dentist = task("dentist", "Dentist", due=pytz.timezone("America/New_York").localize(datetime(2025, 3, 12, 10, 0)),
                   created=datetime(2025, 1, 1, 9, 0),
                   description="Bring the card", priority=1, categories=["health"])
    dentist.add_component(alarm(timedelta(0)))
    dentist.add_component(alarm(datetime(2025, 3, 12, 13, 0, tzinfo=timezone.utc)))
    home.add_component(dentist)
    # A zone named by its abbreviation, as this writer names zoneinfo's zones: no zone of that name.
    home.add_component(task("call", "Call the office", due=datetime(2025, 3, 13, 16, 0, tzinfo=ZoneInfo("America/New_York")),
                            created=datetime(2025, 1, 6, 9, 0)))
    # No due date, only a start: a relative alert counts from the start.
    bins = task("bins", "Put out the bins", dtstart=datetime(2025, 3, 11, 19, 0), created=datetime(2025, 1, 3, 9, 0),
                rrule={"freq": "weekly", "byday": ["TU"], "count": 10})
    bins.add_component(alarm(timedelta(minutes=-30)))
    home.add_component(bins)
    # A place alert (RFC 9074).
    keys = task("keys", "Take the keys", created=datetime(2025, 1, 4, 9, 0))
    place = icalendar.Alarm()
    place.add("action", "DISPLAY")
    place.add("description", "Keys")
    place.add("proximity", "DEPART")
    loc = icalendar.cal.Component()
    loc.name = "VLOCATION"
    loc.add("name", "Home")
    place.add_component(loc)
    keys.add_component(place)
    home.add_component(keys)
    paint = task("paint", "Paint the fence", created=datetime(2025, 1, 5, 9, 0), related_to="plants")
    home.add_component(paint)
    old = task("old", "Old chore", status="COMPLETED", completed=datetime.now() - timedelta(days=3),
               created=datetime(2024, 12, 1, 9, 0))
    home.add_component(old)

    office = calendar("Office")
    office.add_component(task("desk", "Clean desk", due=date(2025, 3, 14)))
    unnamed = calendar(None)
    unnamed.add_component(task("loose", "Loose task"))

    with open(path, "wb") as f:
        f.write(home.to_ical() + office.to_ical() + unnamed.to_ical())


def many(root, count):
    folder = os.path.join(root, "Inbox")
    os.makedirs(folder, exist_ok=True)
    base = datetime(2025, 3, 1, 9, 0)
    for i in range(count):
        writer_task(folder, "Inbox", f"Task {i}", due=base + timedelta(hours=i), priority=(i % 10),
                    description=f"Notes of task {i}", categories=["bench"])


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "vdir":
        vdir(sys.argv[2])
    elif command == "more":
        more(sys.argv[2])
    elif command == "ics":
        ics(sys.argv[2])
    elif command == "many":
        many(sys.argv[2], int(sys.argv[3]))
    else:
        raise SystemExit(__doc__)
