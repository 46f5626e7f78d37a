"""The Velkora channel's form in a real browser, as each kind of user sees it."""

import json

from odoo.tests import HttpCase, new_test_user, tagged

API_KEY = "vk-Browser-Key-0815"

# Opens the channel's Velkora page and reports what it shows: whether the key
# field is there, the type of its input, whether the key's text appears anywhere
# in the page, and whether the connection-test and "Find an Order" buttons are offered.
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
        find_button: !!document.querySelector('button[name="action_find_order"]'),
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

# Clicks "Find an Order", types a store order id into the dialog, waits for the
# answer that the dialog then shows, and closes the dialog.
FIND_ORDER = """
(async () => {
    const wait = async (find) => {
        for (let tries = 0; tries < 50; tries++) {
            const found = find();
            if (found) { return found; }
            await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return null;
    };
    document.querySelector('button[name="action_find_order"]').click();
    const input = await wait(
        () => document.querySelector('.modal .o_field_widget[name="query"] input'));
    if (!input) { console.error('no Find an Order dialog'); return; }
    input.value = %(text)s;
    input.dispatchEvent(new Event('input', {bubbles: true}));
    input.dispatchEvent(new Event('change', {bubbles: true}));
    const answer = await wait(() => {
        const field = document.querySelector('.modal .o_field_widget[name="answer"]');
        return field && field.textContent.includes(%(expected)s) ? field : null;
    });
    if (!answer) {
        const field = document.querySelector('.modal .o_field_widget[name="answer"]');
        console.error('Find an Order answered: ' + (field ? field.textContent : 'nothing'));
        return;
    }
    document.querySelector('.modal .modal-footer button.btn-secondary').click();
    if (!await wait(() => !document.querySelector('.modal .o_field_widget[name="query"]'))) {
        console.error('the Find an Order dialog did not close');
        return;
    }
    console.log('test successful');
})()
"""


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
            find_button=True,
            user_field=True,
        )

    def test_salesman_sees_neither_key_nor_connection_test(self):
        self.inspect_form(
            "velkora_salesman",
            key_field=False,
            key_in_page=False,
            test_button=False,
            find_button=True,
            user_field=True,
        )

    def test_salesman_finds_an_imported_order_in_the_dialog(self):
        partner = self.env["res.partner"].create({"name": "Browser Buyer"})
        # an order of no salesperson, which a salesman may see
        sale = self.env["sale.order"].create({"partner_id": partner.id, "user_id": False})
        run = self.env["channel.sync.run"].create(
            {"channel_id": self.channel.id, "operation": "import", "started_at": "2024-03-01"}
        )
        self.env["channel.order.mappings"].create(
            {
                "channel_id": self.channel.id,
                "store_order_id": "VK-B-000001",
                "odoo_order_id": sale.id,
                "run_id": run.id,
            }
        )
        url = "/web#id=%d&model=multi.channel.sale&view_type=form" % self.channel.id
        expected = "Its sale order is %s." % sale.name
        code = FIND_ORDER % {"text": json.dumps("VK-B-000001"), "expected": json.dumps(expected)}
        self.browser_js(url, code, ready=FORM_READY, login="velkora_salesman")
