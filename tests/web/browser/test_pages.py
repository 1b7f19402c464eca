"""The hours, review and people pages in a real browser: a possible repeat
dropped on the review page changes the hours; the hours CSV is what `kelo
report hours --format csv` gives for the same choice; payroll's list
imported with its preview, then applied; and a screenshot of each page at
device scale 1 and 2."""

import os
import subprocess
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kelo_site import Site, SiteTestCase, run  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

MARCH = "from=2025-03-01&to=2025-03-31"


class RepeatsSite(Site):
    """The harness's site, and in its store the door's possible repeats
    (kelo_web_fixture): cards 7 and 8 clocked in at 08:00 and 08:05 on the
    3rd of March 2025, stored again after an erase whose outcome was unknown.
    Everyone's card is then on payroll's list, 7 and 8 too."""

    def _import_people(self):
        done = subprocess.run([os.environ["KELO_WEB_FIXTURE"], f"{self.folder}/attendance.db"],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise AssertionError("kelo_web_fixture: " + done.stderr)
        self.flagged = done.stdout.split()
        super()._import_people()


class Pages(SiteTestCase):
    site_class = RepeatsSite

    def employee_of(self, card):
        """The employee number payroll's list gives the card."""
        listed = run([self.site.kelo, "people", "list", "--format", "csv", "--config",
                      self.site.config]).stdout.splitlines()
        return next(row.split(",")[1] for row in listed[1:] if row.split(",")[0] == card)

    def days_to_check(self, employee):
        """The number of days with exceptions on the person's row among everyone's."""
        self.site.open("/hours?" + MARCH)
        row = self.site.wait_for(f'#hours-summary tr[data-employee="{employee}"]')
        text = row.find_element(By.CSS_SELECTOR, "td.exceptions").text
        marked = "attention" in (row.get_attribute("class") or "")
        self.assertEqual(marked, text != "none", row.get_attribute("outerHTML"))
        return 0 if text == "none" else int(text.split()[0])

    def test_a_repeat_dropped_on_the_review_page_changes_the_hours(self):
        site = self.site
        site.log_in_as("carl")
        ann, bob = self.employee_of("7"), self.employee_of("8")
        # Ann's row among everyone's is marked; her page shows the day why.
        before = self.days_to_check(ann)
        self.assertGreaterEqual(before, 1)
        bob_before = self.days_to_check(bob)
        site.driver.find_element(By.CSS_SELECTOR, f'#hours-summary tr[data-employee="{ann}"] a').click()
        day = site.wait_for(f'section.person[data-employee="{ann}"] tr[data-date="2025-03-03"]')
        self.assertIn("awaiting review 08:00 (door)", day.text)
        self.assertIn("attention", day.get_attribute("class"))

        site.open("/review")
        first = site.flagged[0]
        row = site.wait_for(f'#to-review tr[data-id="{first}"]')
        self.assertIn("to review", row.get_attribute("textContent"))
        row.find_element(By.CSS_SELECTOR, 'button[value="drop"]').click()
        self.assertIn(f"Dropped {first} (by carl", site.wait_for("#notice").text)
        self.assertIn("drop by carl", site.wait_for(f'#decided tr[data-id="{first}"]').text)
        self.assertEqual([], site.find(f'#to-review tr[data-id="{first}"]'))

        site.open("/hours?" + MARCH + "&employee=" + urllib.parse.quote(ann))
        day = site.wait_for(f'section.person[data-employee="{ann}"] tr[data-date="2025-03-03"]')
        self.assertNotIn("awaiting review", day.text)
        self.assertNotIn("attention", day.get_attribute("class") or "")
        self.assertEqual(1, len(site.find("section.person")))
        # Among everyone Ann has a day less to check; Bob's repeat still awaits its review.
        self.assertEqual(before - 1, self.days_to_check(ann))
        self.assertEqual(bob_before, self.days_to_check(bob))
        self.assertGreaterEqual(bob_before, 1)

    def download(self, href):
        """The link's file, fetched with the browser's session."""
        cookies = "; ".join(f"{c['name']}={c['value']}" for c in self.site.driver.get_cookies())
        request = urllib.request.Request(href, headers={"Cookie": cookies})
        with urllib.request.urlopen(request, timeout=15) as answer:
            return answer.headers, answer.read()

    def test_the_hours_csv_is_the_commands(self):
        site = self.site
        site.log_in_as("vera")
        site.open("/hours")
        # The current month, then a department of it chosen in the form.
        for department in ("", "Assembly"):
            if department:
                form = site.wait_for("#hours-choice")
                form.find_element(By.CSS_SELECTOR, f'select[name="department"] option[value="{department}"]').click()
                form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
                site.wait_for("#hours-summary")
            href = site.wait_for("#hours-csv").get_attribute("href")
            query = urllib.parse.parse_qs(urllib.parse.urlparse(href).query)
            self.assertEqual(department or None, query.get("department", [None])[0])
            headers, csv = self.download(href)
            self.assertIn("attachment", headers["Content-Disposition"])
            args = [site.kelo, "report", "hours", "--format", "csv", "--config", site.config,
                    "--from", query["from"][0], "--to", query["to"][0]]
            if department:
                args += ["--department", department]
            # Bytes as written: CRLF line ends and all.
            command = subprocess.run(args, capture_output=True, timeout=60)
            self.assertEqual(0, command.returncode, command.stderr)
            self.assertEqual(command.stdout, csv)
            self.assertGreater(len(csv.splitlines()), 2, "the month has days to show")

    def test_people_imported_with_a_preview_then_applied(self):
        site = self.site
        listed = run([site.kelo, "people", "list", "--format", "csv", "--config", site.config])
        rows = listed.stdout.splitlines()
        header, first, second, rest = rows[0], rows[1], rows[2], rows[3:]
        moved = first.split(",")
        moved[3] = "Night shift"
        path = os.path.join(site.folder, "payroll.csv")
        with open(path, "w") as upload:
            upload.write("\r\n".join([header, ",".join(moved)] + rest +
                                     ["99999,E999,Newcomer <Nine>,Dispatch,2025-01-01,"]) + "\r\n")

        site.log_in_as("carl")
        site.open("/people")
        site.wait_for("#people-upload input[type=file]").send_keys(path)
        site.driver.find_element(By.CSS_SELECTOR, "#people-upload button[type=submit]").click()
        counts = site.wait_for("#change-counts").text
        self.assertEqual(f"1 added, 1 changed, {len(rest)} unchanged, 1 removed", counts)
        self.assertIn("Newcomer <Nine>", site.text("#added"))
        changed = site.text("#changed")
        self.assertIn("Night shift", changed)
        self.assertIn(first.split(",")[3], changed)
        self.assertIn(second.split(",")[2], site.text("#removed"))
        # Nothing changed before the apply.
        self.assertEqual(listed.stdout, run([site.kelo, "people", "list", "--format", "csv",
                                             "--config", site.config]).stdout)

        site.driver.find_element(By.CSS_SELECTOR, "#people-apply button[type=submit]").click()
        self.assertIn("Imported payroll.csv: 1 added, 1 changed", site.wait_for("#notice").text)
        site.wait_for('#people tr[data-card="99999"]')
        self.assertEqual([], site.find(f'#people tr[data-card="{second.split(",")[0]}"]'))
        after = run([site.kelo, "people", "list", "--format", "csv", "--config", site.config])
        self.assertIn("Night shift", after.stdout)

    def test_screenshots_of_the_pages_at_scale_1_and_2(self):
        path = os.path.join(self.site.folder, "shots.csv")
        with open(path, "w") as upload:
            upload.write("card,employee,name,department,valid_from,valid_to\r\n"
                         "7,E007,Ann Example,Assembly,,\r\n8,E008,Bob Example,Dispatch,,\r\n")
        for scale in (1, 2):
            driver = self.site.browser(scale)
            shots = Site.__new__(Site)
            shots.__dict__.update(self.site.__dict__)
            shots.driver, shots.scale = driver, scale
            try:
                shots.log_in_as("carl")
                for name, page in (("hours", "/hours"), ("hours-march", "/hours?" + MARCH),
                                   ("review", "/review"), ("people", "/people")):
                    shots.open(page)
                    shots.wait_for("main h1")
                    self.assertGreater(os.path.getsize(shots.screenshot(name)), 0)
                shots.wait_for("#people-upload input[type=file]").send_keys(path)
                driver.find_element(By.CSS_SELECTOR, "#people-upload button[type=submit]").click()
                shots.wait_for("#change-counts")
                shots.screenshot("people-preview")
            finally:
                driver.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
