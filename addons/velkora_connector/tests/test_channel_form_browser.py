"""The Velkora channel's form in a real browser, as each kind of user sees it."""

import json

from odoo.tests import HttpCase, new_test_user, tagged

API_KEY = "vk-Browser-Key-0815"

# Opens the channel's Velkora page and reports what it shows: whether the key
# field is there, the type of its input, whether the key's text appears anywhere
# in the page, and whether the connection-test button is offered.
INSPECT_FORM = """
(async () => {
    const tab = document.querySelector('.o_notebook_headers a[name="velkora"]');
    if (!tab) { console.error('the form has no Velkora page'); return; }
    tab.click();
    await new Promise((resolve) => setTimeout(resolve, 300));
    const key = document.querySelector('.o_field_widget[name="velkora_api_key"] input');
    const seen = {
        key_field: !!document.querySelector('[name="velkora_api_key"]'),
        key_input_type: key ? key.type : null,
        key_in_page: document.documentElement.outerHTML.includes(%(key)s),
        test_button: !!document.querySelector('button[name="action_test_connection"]'),
        user_field: !!document.querySelector('.o_field_widget[name="velkora_api_user"]'),
    };
    const expected = %(expected)s;
    for (const [name, value] of Object.entries(expected)) {
        if (seen[name] !== value) {
            console.error('channel form: ' + name + ' is ' + JSON.stringify(seen[name])
                          + ', expected ' + JSON.stringify(value));
            return;
        }
    }
    console.log('test successful');
})()
"""
FORM_READY = "!!document.querySelector('.o_form_view .o_notebook_headers')"


@tagged("post_install", "-at_install")
class TestChannelFormInBrowser(HttpCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.channel = cls.env["multi.channel.sale"].create(
            {
                "name": "Browser Shop",
                "channel": "velkora",
                "velkora_order_source": "SHOP-B",
                "velkora_api_user": "vk-browser",
                "velkora_api_key": API_KEY,
            }
        )
        groups = {
            "velkora_admin": "base.group_system,sales_team.group_sale_manager",
            "velkora_salesman": "sales_team.group_sale_salesman",
        }
        for login, group_ids in groups.items():
            new_test_user(cls.env, login=login, groups=group_ids)

    def inspect_form(self, login, **expected):
        url = "/web#id=%d&model=multi.channel.sale&view_type=form" % self.channel.id
        code = INSPECT_FORM % {"key": json.dumps(API_KEY), "expected": json.dumps(expected)}
        self.browser_js(url, code, ready=FORM_READY, login=login)

    def test_administrator_sees_the_key_masked(self):
        self.inspect_form(
            "velkora_admin",
            key_field=True,
            key_input_type="password",
            test_button=True,
            user_field=True,
        )

    def test_salesman_sees_neither_key_nor_connection_test(self):
        self.inspect_form(
            "velkora_salesman",
            key_field=False,
            key_in_page=False,
            test_button=False,
            user_field=True,
        )
