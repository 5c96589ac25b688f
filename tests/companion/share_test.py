#!/usr/bin/env python3
"""tobu share as a user runs it: web addresses and files land in the inbox, one JSON file each,
in a folder of the user's alone; what can't be shared is named and nothing is written for it."""
import argparse
import json
import os
import stat
import subprocess
import sys
import tempfile

parser = argparse.ArgumentParser()
parser.add_argument("--tobu", required=True)
tobu = parser.parse_args().tobu
here = os.path.dirname(os.path.abspath(__file__))
pages = os.path.join(here, "..", "reader", "data")

failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else "\n     " + detail))
    failures += 0 if ok else 1


server = subprocess.Popen([sys.executable, os.path.join(pages, "page_server.py"), os.path.join(pages, "pages")],
                          stdout=subprocess.PIPE, text=True)
site = "http://127.0.0.1:%s" % server.stdout.readline().strip()

with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    inbox = os.path.join(home, "data", "Orlamere", "Shared")
    note = os.path.join(home, "Pancakes.md")
    with open(note, "w") as f:
        f.write("2 eggs\n1 cup flour\n200 ml milk\n1 tbsp sugar\n")
    link = os.path.join(home, "Saved.url")
    with open(link, "w") as f:
        f.write(site + "/article.html\n")
    fifo = os.path.join(home, "pipe")
    os.mkfifo(fifo)

    run = subprocess.run([tobu, "share", site + "/recipe.html", note, link], env=env,
                         capture_output=True, text=True, timeout=60)
    check("three things shared", run.returncode == 0, run.stderr)
    said = run.stdout.splitlines()
    check("each is named with where it will be", len(said) == 4
          and said[0] == "Queued the recipe \u201cFluffy Pancakes\u201d: it becomes a note in your recipes folder"
          " once you answer Tobu\u2019s notification."
          and said[1] == "Queued the recipe \u201cPancakes\u201d: it becomes a note in your recipes folder"
          " once you answer Tobu\u2019s notification."
          and said[2].startswith("Queued the article \u201cThe Quiet Art of Slow Bread")
          and said[2].endswith("it is saved in Reading once you answer Tobu\u2019s notification.")
          and "notification" in said[3], run.stdout)
    items = []
    for name in sorted(os.listdir(inbox)):
        with open(os.path.join(inbox, name)) as f:
            items.append(json.load(f))
    check("one file each", len(items) == 3, str(items))
    check("the inbox is the user's alone", stat.S_IMODE(os.stat(inbox).st_mode) == 0o700)
    urls = sorted(i.get("url", "") for i in items)
    check("addresses, also the one in a link file", urls == ["", site + "/article.html", site + "/recipe.html"],
          str(urls))
    by_url = {i.get("url", ""): i for i in items}
    recipe = by_url.get(site + "/recipe.html", {})
    check("a page with recipe data is a recipe that carries it", recipe.get("kind") == "recipe"
          and recipe.get("title") == "Fluffy Pancakes" and "recipe" in recipe, str(recipe))
    article = by_url.get(site + "/article.html", {})
    check("any other page is an article named by its title", article.get("kind") == "article"
          and article.get("title") == "The Quiet Art of Slow Bread | Field Notes" and "recipe" not in article,
          str(article))
    texts = [i for i in items if "text" in i]
    check("a text file's name and text; its ingredient lines make it a recipe", len(texts) == 1
          and texts[0]["title"] == "Pancakes" and texts[0]["kind"] == "recipe" and texts[0]["text"].startswith("2 eggs"),
          str(texts))
    check("every item says whether it goes to the shopping list", all(i["addToShoppingList"] is False for i in items))

    run = subprocess.run([tobu, "share", "javascript:alert(1)", fifo, os.path.join(home, "missing")], env=env,
                         capture_output=True, text=True, timeout=60)
    check("what can't be shared fails and is named", run.returncode == 1 and run.stderr.count("tobu share:") == 3,
          run.stderr)
    check("and nothing is written for it", len(os.listdir(inbox)) == 3)

    run = subprocess.run([tobu, "share", "--help"], env=env, capture_output=True, text=True, timeout=60)
    check("--help is a usage line, not a file", run.returncode == 0 and run.stdout.startswith("usage: tobu share URL|FILE")
          and run.stderr == "", run.stdout + run.stderr)
    check("and shares nothing", len(os.listdir(inbox)) == 3)

server.kill()
sys.exit(1 if failures else 0)
