#!/usr/bin/python3
"""The dashboard as a person sees it: Debian's Chromium, headless, driven by
Selenium through chromium-driver, against a line fed by real stations.

Four scripted runs of the station on the throwaway PostgreSQL make the line:
SN-A passes; SN-B fails (a stuck line), then passes its retest; a board whose
serial is markup passes. Then:
- each page loads without errors in the browser's console and shows the
  figures of those runs (3 boards, first-pass yield 66.7 %, final 100.0 %);
- a run that reaches the line shows on "/" within 2 seconds, no reload;
- the serial that is markup shows as those characters, and nothing runs;
- listening beyond this machine, the dashboard asks viewers to sign in.
Each page's screenshot is left in the folder SCREENSHOTS names (the docs'
pictures), or in the build folder.

  tst_dashboard_browser.py STATION LINE_DASHBOARD WORK_FOLDER
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By

HOSTILE = "<img src=x onerror=document.title='pwned'>"


def fail(message):
    print("FAIL " + message)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def psql(conninfo, sql):
    return subprocess.run(["psql", "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1", conninfo, "-c", sql],
                          check=True, capture_output=True, text=True).stdout.strip()


def scripted_run(station, conninfo, records, serial, bench="default"):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([station, "--headless", "--line-database", conninfo, "--records", records,
                           "--station", "bench-1", "--operator", "Ann", "--serial", serial, "--bench", bench],
                          capture_output=True, text=True, env=environment, timeout=120)
    if "Line database: up to date" not in done.stdout:
        fail("the station's run of %s did not reach the line:\n%s%s" % (serial, done.stdout[-2000:], done.stderr))


def browser(work):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1280,1000", "--user-data-dir=" + os.path.join(work, "chromium")):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.implicitly_wait(5)  # a page that is still loading is waited for, not failed
    return driver


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def start_dashboard(dashboard, conninfo, host, work, extra=()):
    """The dashboard on a free port of `host`, and that port. A port found
    free can be taken (by the browser's own connections) before the dashboard
    binds it: then another is tried. Its request log goes to a file, since
    only its first line is read here."""
    for _ in range(5):
        port = free_port()
        process = subprocess.Popen([dashboard, "--line-database", conninfo, "--listen", "%s:%d" % (host, port),
                                    "--log", os.path.join(work, "requests-%d.log" % port), *extra],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = process.stdout.readline()
        if line.startswith("The line's dashboard: "):
            return process, port
        rest = process.stdout.read()
        process.wait()
        if "cannot listen" not in line:
            fail("the dashboard did not start: " + line + rest)
    fail("the dashboard found no port to listen on: " + line)


def text_of(driver, selector):
    """The text of an element the page's script may put anew at any moment."""
    for _ in range(50):
        try:
            return driver.find_element(By.CSS_SELECTOR, selector).text
        except StaleElementReferenceException:
            time.sleep(0.02)
    fail("the page never held %s still" % selector)


def wait_for(condition, limit, what):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return time.monotonic()
        time.sleep(0.05)
    fail(what)


def main():
    station, dashboard, work_root = sys.argv[1:4]
    admin = os.environ.get("STATION_TEST_PG_ADMIN")
    if not admin:
        print("SKIPPED: no test PostgreSQL server (./test starts one)")
        return 0
    shots = os.environ.get("SCREENSHOTS") or work_root
    os.makedirs(shots, exist_ok=True)
    work = tempfile.mkdtemp(prefix="dashboard-browser-", dir=work_root)
    name = "browser_%d" % os.getpid()
    psql(admin, "DROP DATABASE IF EXISTS %s" % name)
    psql(admin, "CREATE DATABASE %s" % name)
    conninfo = re.sub(r"dbname=\S+", "dbname=" + name, admin)
    processes = []
    driver = None
    try:
        records = os.path.join(work, "records.sqlite")
        scripted_run(station, conninfo, records, "SN-A")
        scripted_run(station, conninfo, records, "SN-B", "stuck-line")
        scripted_run(station, conninfo, records, "SN-B")
        scripted_run(station, conninfo, records, HOSTILE)

        process, port = start_dashboard(dashboard, conninfo, "127.0.0.1", work)
        processes.append(process)
        base = "http://127.0.0.1:%d" % port
        driver = browser(work)

        # The line.
        driver.get(base + "/")
        text = text_of(driver, "section.tile")
        for expected in ("bench-1", "Idle", "Today: 4 runs; first-pass yield 66.7 % (2 of 3 boards)",
                         "Last board: " + HOSTILE + ", PASS"):
            if expected not in text:
                fail("the line's tile lacks %r:\n%s" % (expected, text))
        driver.save_screenshot(os.path.join(shots, "dashboard-line.png"))

        # A run reaches the line: the tile shows it within 2 s, without a reload.
        psql(conninfo, "CREATE TEMP TABLE copy AS SELECT * FROM runs WHERE serial = 'SN-A';"
                       "UPDATE copy SET run_id = 'live-run', serial = 'SN-LIVE', "
                       "started_at = (extract(epoch FROM now()) * 1000)::bigint;"
                       "INSERT INTO runs SELECT * FROM copy;")
        committed = time.monotonic()
        shown = wait_for(lambda: "SN-LIVE" in text_of(driver, "section.tile"), 5,
                         "the new run did not show on the line within 5 s")
        if shown - committed > 2:
            fail("the new run showed on the line %.2f s after its commit, not within 2 s" % (shown - committed))
        print("ok   a new run showed on the line %.0f ms after its commit" % (1000 * (shown - committed)))

        # The yield, with its charts.
        driver.get(base + "/yield")
        total = driver.find_element(By.ID, "total").text
        if total != "4 boards; first-pass yield 75.0 %; final yield 100.0 %":
            fail("the yield says %r" % total)
        pareto = driver.find_element(By.ID, "pareto").text
        if "Slow DIO Write ABC, Read D 1 100.0 %" not in pareto:
            fail("the Pareto says %r" % pareto)
        wait_for(lambda: driver.execute_script(
            "return document.getElementById('pareto-chart').width > 0 && window.Chart !== undefined"), 5,
            "the charts were not drawn")
        time.sleep(0.5)
        driver.save_screenshot(os.path.join(shots, "dashboard-yield.png"))

        # A board, and the serial that is markup.
        driver.get(base + "/board/SN-B")
        runs = driver.find_element(By.ID, "runs").text
        if runs.count("bench-1") != 2 or runs.index("FAIL") > runs.index("PASS"):
            fail("SN-B's page does not show its failure, then its pass:\n" + runs)
        driver.save_screenshot(os.path.join(shots, "dashboard-board.png"))
        driver.get(base + "/board/" + urllib.parse.quote(HOSTILE, safe=""))
        if driver.find_element(By.TAG_NAME, "h1").text != "Board " + HOSTILE:
            fail("the markup serial does not show as its characters")
        if driver.title == "pwned" or driver.find_elements(By.CSS_SELECTOR, "main img"):
            fail("the markup serial made an element, or ran")

        # A run, its logs, and the search box.
        driver.get(base + "/board/SN-B")
        driver.find_element(By.CSS_SELECTOR, "#runs a").click()
        if "Overall: FAIL" not in driver.find_element(By.ID, "result-log").text:
            fail("the run's page lacks its result log")
        driver.save_screenshot(os.path.join(shots, "dashboard-run.png"))
        box = driver.find_element(By.NAME, "serial")
        box.send_keys("SN-")
        box.submit()
        found = driver.find_element(By.ID, "serials").text.split("\n")
        if found != ["SN-A", "SN-B", "SN-LIVE"]:
            fail("the search for SN- found %r" % found)

        errors = console_errors(driver)
        if errors:
            fail("the browser's console has errors: %r" % errors)

        # Beyond this machine, viewers sign in.
        viewers = os.path.join(work, "viewers")
        subprocess.run([dashboard, "--viewers", viewers, "--add-viewer", "lead"], check=True,
                       env=dict(os.environ, LINE_DASHBOARD_PASSWORD="a long password"), capture_output=True)
        process, open_port = start_dashboard(dashboard, conninfo, "0.0.0.0", work, ["--viewers", viewers])
        processes.append(process)
        driver.get("http://127.0.0.1:%d/" % open_port)
        if not driver.current_url.endswith("/signin"):
            fail("listening beyond this machine, the line showed without a sign-in: " + driver.current_url)
        driver.save_screenshot(os.path.join(shots, "dashboard-signin.png"))
        driver.find_element(By.NAME, "name").send_keys("lead")
        driver.find_element(By.NAME, "password").send_keys("a long password")
        driver.find_element(By.CSS_SELECTOR, "form.signin button").click()
        wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "section.tile"), 5, "signed in, the line did not show")
        cookie = driver.get_cookie("line_session")
        if not cookie or not cookie.get("httpOnly") or cookie.get("sameSite") != "Strict":
            fail("the session cookie is not HttpOnly and SameSite=Strict: %r" % cookie)
        print("ok   every page showed its figures in Chromium; markup stayed text; sign-in was asked for")
        return 0
    finally:
        if driver:
            driver.quit()
        for process in processes:
            process.terminate()
            process.wait(timeout=10)
        psql(admin, "DROP DATABASE IF EXISTS %s WITH (FORCE)" % name)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
