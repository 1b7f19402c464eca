"""The web console's frame in a real browser: login and logout, pages
refused without a login or below the role, a form without its CSRF token
refused, a failing terminal marked; and a screenshot of each page at device
scale 1 and 2."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kelo_site import PASSWORD, Site, SiteTestCase  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


class Frame(SiteTestCase):
    def test_login_refuses_a_wrong_password_and_takes_the_right_one(self):
        site = self.site
        site.log_in("ada", "not the password at all")
        self.assertIn("Wrong user name or password", site.wait_for("#login-message").text)
        self.assertEqual([], site.find("#logout"))
        site.log_in("nobody-here", PASSWORD)
        self.assertIn("Wrong user name or password", site.wait_for("#login-message").text)
        site.log_in_as("ada")
        self.assertEqual("ada", site.text("#user"))
        self.assertEqual("admin", site.text("#role"))

    def test_a_page_asked_for_without_a_login_leads_to_the_login_and_back(self):
        site = self.site
        site.open("/now")
        site.wait_for("#login-form")
        self.assertTrue(site.driver.current_url.endswith("/login?next=/now"))
        site.log_in_as("vera", here=True)
        self.assertTrue(site.driver.current_url.endswith("/now"))

    def test_logout_ends_the_session(self):
        site = self.site
        site.log_in_as("carl")
        site.log_out()
        self.assertIn("logged out", site.wait_for("#login-message").text)
        site.open("/terminals")
        site.wait_for("#login-form")

    def test_a_failing_terminal_is_marked_and_the_answering_ones_are_not(self):
        site = self.site
        site.log_in_as("vera")
        site.open("/terminals")
        silent = site.wait_for('tr[data-terminal="loading-bay"]')
        self.assertIn("attention", silent.get_attribute("class"))
        self.assertEqual("failing", site.text('tr[data-terminal="loading-bay"] .state'))
        for name in ("front-door", "warehouse"):
            row = site.wait_for(f'tr[data-terminal="{name}"]')
            self.assertNotIn("attention", row.get_attribute("class") or "")
            self.assertEqual("ok", site.text(f'tr[data-terminal="{name}"] .state'))

    def add_user(self, name, without_csrf=False):
        """As the administrator, the Users page's form filled in and sent."""
        site = self.site
        site.log_in_as("ada")
        site.open("/users")
        form = site.wait_for("#add-user")
        form.find_element(By.NAME, "name").send_keys(name)
        form.find_element(By.NAME, "password").send_keys(PASSWORD)
        if without_csrf:
            site.driver.execute_script(
                "arguments[0].querySelector('input[name=csrf]').remove()", form)
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()

    def test_a_form_without_its_csrf_token_is_refused(self):
        site = self.site
        self.add_user("mallory", without_csrf=True)
        self.assertIn("security token", site.wait_for("p.refused").text)
        site.open("/users")
        site.wait_for("#users")
        self.assertEqual([], site.find('tr[data-user="mallory"]'))

    def test_a_viewer_neither_sees_nor_opens_the_users_page(self):
        site = self.site
        site.log_in_as("vera")
        self.assertEqual([], site.find('nav a[href="/users"]'))
        site.open("/users")
        self.assertIn("role", site.wait_for("p.refused").text)

    def test_an_administrator_adds_a_user_who_can_then_log_in(self):
        site = self.site
        self.add_user("nina")
        self.assertIn("Added nina", site.wait_for("#notice").text)
        site.wait_for('tr[data-user="nina"]')
        site.log_out()
        site.log_in_as("nina")
        self.assertEqual("viewer", site.text("#role"))

    def test_screenshots_of_every_page_at_scale_1_and_2(self):
        for scale in (1, 2):
            driver = self.site.browser(scale)
            shots = Site.__new__(Site)
            shots.__dict__.update(self.site.__dict__)
            shots.driver, shots.scale = driver, scale
            try:
                shots.open("/login")
                shots.wait_for("#login-form")
                shots.screenshot("login")
                shots.log_in_as("ada")
                for page in ("terminals", "now", "users"):
                    shots.open("/" + page)
                    shots.wait_for("main h1")
                    path = shots.screenshot(page)
                    self.assertGreater(os.path.getsize(path), 0)
            finally:
                driver.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
