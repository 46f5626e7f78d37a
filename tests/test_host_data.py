"""Data files, views, menus, scheduled actions, code translations and savepoints."""

import pytest

from odoo.exceptions import ValidationError
from odoo.modules.registry import Registry
from odoo.tests.common import TransactionCase
from odoo.tools.convert import ParseError
from odoo.tools.translate import _


class TestViewsAndActions(TransactionCase):
    registry_modules = ["host_demo_b"]

    def test_inheriting_view_is_applied(self):
        arch = self.env["host.demo.item"].get_view(view_type="form")["arch"]
        self.assertLess(arch.index('name="name"'), arch.index('name="extra"'))
        self.assertLess(arch.index('name="extra"'), arch.index('name="state"'))
        self.assertIn('<group name="main" string="Main">', arch)

    def test_menu_points_at_its_action(self):
        menu = self.env.ref("host_demo_a.item_menu")
        action = self.env.ref("host_demo_a.item_action")
        self.assertEqual(
            (menu.action, menu.name, menu.parent_id),
            (action, "Items", self.env.ref("host_demo_a.item_menu_root")),
        )
        self.assertEqual(
            self.env["ir.actions.actions"]._for_xml_id("host_demo_a.item_action")["res_model"],
            "host.demo.item",
        )

    def test_scheduled_action_runs_on_demand(self):
        self.env["host.demo.item"].create([{"name": "a"}, {"name": "b"}])
        self.env.ref("host_demo_a.item_cron_count").method_direct_trigger()
        self.assertEqual(self.env["ir.config_parameter"].get_param("host_demo.count"), "2")

    def test_view_naming_a_missing_field_is_refused_at_write(self):
        view = self.env.ref("host_demo_a.item_view_form")
        with self.assertRaises(ValidationError) as caught:
            view.arch = (
                '<form><group name="main"><field name="name"/><field name="nope"/></group></form>'
            )
        self.assertIn(
            'Field "nope" does not exist in model "host.demo.item"', str(caught.exception)
        )


@pytest.mark.parametrize(
    "addon, message",
    [
        ("host_demo_badview", 'Field "no_such_field" does not exist in model "host.demo.item"'),
        (
            "host_demo_badlocator",
            "Element '<xpath expr=\"//page[@name='missing']\" position=\"inside\">' "
            "cannot be located",
        ),
    ],
)
def test_bad_views_fail_the_load(addon, message):
    with pytest.raises(ParseError) as caught:
        Registry.new("host_data_" + addon, modules=[addon])
    assert message in str(caught.value)
    assert "host_data_" + addon not in Registry.registries


class TestCodeTranslations(TransactionCase):
    registry_modules = ["host_demo_a"]

    def setUp(self):
        super().setUp()
        self.env["res.lang"]._activate_lang("fr_FR")
        self.item = self.env["host.demo.item"].create({"name": "X"})

    def test_language_and_addon_come_from_the_caller(self):
        self.assertEqual(self.item.describe(), "Item X")
        self.assertEqual(self.item.with_context(lang="fr_FR").describe(), "Article X")
        self.assertEqual(self.item.with_context(lang="de_DE").describe(), "Item X")

    def test_code_run_from_a_string_gets_the_base_translations_only(self):
        french = self.item.with_context(lang="fr_FR")
        scope = {"_": _, "self": french}
        exec(
            compile("result = (_('%s (copy)', 'X'), _('Item %s', 'X'))", "<string>", "exec"), scope
        )
        self.assertEqual(scope["result"], ("X (copie)", "Item X"))

    def test_an_addons_code_texts_by_name(self):
        from odoo.tools.translate import code_translations

        texts = code_translations.get_python_translations("host_demo_a", "fr_FR")
        self.assertEqual(texts["Item %s"], "Article %s")
        self.assertNotIn("Items", texts)
        self.assertEqual(code_translations.get_python_translations("host_demo_a", "de_DE"), {})

    def test_local_context_gives_the_language_and_bad_or_missing_texts_give_the_source(self):
        import odoo.addons.host_demo_a.models.item as item_module

        scope = {"_": _, "context": {"lang": "fr_FR"}}
        code = "result = (_('Item %s', 'X'), _('Never translated %s', 1), _('Lines of %s', 'X'))"
        with self.assertLogs("odoo.tools.translate", "ERROR"):
            exec(compile(code, item_module.__file__, "exec"), scope)
        self.assertEqual(scope["result"], ("Article X", "Never translated 1", "Lines of X"))


def _entry(msgid, msgstr, comments=("module: shop",), ref="code:addons/shop/models/shop.py:0"):
    lines = ["#. %s" % comment for comment in comments] + (["#: " + ref] if ref else [])
    return "\n".join(lines + ['msgid "%s"' % msgid, 'msgstr "%s"' % msgstr, ""])


def _addon_with_catalogue(tmp_path, po_entries, pot_entries=None):
    """An add-on ``shop`` with ``i18n/fr.po`` (and ``i18n/shop.pot`` when given)."""
    addon = tmp_path / "shop"
    (addon / "i18n").mkdir(parents=True)
    (addon / "__manifest__.py").write_text("{'name': 'Shop'}")
    header = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
    (addon / "i18n" / "fr.po").write_text(header + "\n".join(po_entries))
    if pot_entries is not None:
        (addon / "i18n" / "shop.pot").write_text(header + "\n".join(pot_entries))
    return addon


@pytest.mark.parametrize(
    "po_entries, pot_entries",
    [
        ([_entry("Hello", "Bonjour", comments=("odoo-python",))], None),
        ([_entry("Hello", "Bonjour", comments=("odoo-python", "module: shop"))], None),
        ([_entry("Hello", "Bonjour")], [_entry("Hello", "", comments=())]),
    ],
    ids=["no module line", "module line not first", "template without module line"],
)
def test_catalogue_with_an_entry_lacking_its_module_line_is_refused(
    tmp_path, po_entries, pot_entries
):
    from odoo.tools.translate import addon_code_translations

    addon = _addon_with_catalogue(tmp_path, [_entry("Bye", "Salut")] + po_entries, pot_entries)
    with pytest.raises(AttributeError, match="'Hello' has no '#. module:' line"):
        addon_code_translations(str(addon), "fr_FR")
    scope = {"_": _, "context": {"lang": "fr_FR"}}
    exec(compile("result = _('Bye')", str(addon / "models.py"), "exec"), scope)
    assert scope["result"] == "Bye"


def test_catalogue_is_read_through_its_template(tmp_path):
    from odoo.tools.translate import addon_code_translations

    po_entries = [
        _entry("Hello", "Bonjour", comments=()),
        _entry("Gone", "Parti"),
        _entry("Menu", "Menu FR", ref="model:ir.ui.menu,name:shop.menu"),
        _entry("Button", "Bouton", comments=("module: shop", "odoo-javascript")),
        _entry("Both", "Les deux"),
    ]
    pot_entries = [
        _entry("Hello", ""),
        _entry("Menu", "", ref="model:ir.ui.menu,name:shop.menu"),
        _entry("Button", "", comments=("module: shop", "odoo-javascript")),
        _entry("Both", "", comments=("module: shop", "odoo-javascript", "odoo-python")),
        _entry("New", ""),
    ]
    addon = _addon_with_catalogue(tmp_path, po_entries, pot_entries)
    texts = addon_code_translations(str(addon), "fr_FR")
    assert texts == {"Hello": "Bonjour", "Both": "Les deux"}


class TestSavepoints(TransactionCase):
    registry_modules = ["host_demo_a"]

    def test_savepoint_rolls_back_rows_and_cache_on_error(self):
        item = self.env["host.demo.item"].create(
            {"name": "A", "line_ids": [(0, 0, {"amount": 1.0})]}
        )
        self.env["ir.config_parameter"].sudo().set_param("host_demo.stamp", "before")
        self.assertEqual(item.stamp, "before")
        with self.assertRaises(ZeroDivisionError), self.env.cr.savepoint():
            item.write({"name": "B", "line_ids": [(0, 0, {"amount": 2.0})]})
            self.env["host.demo.item"].create({"name": "C"})
            self.env["ir.config_parameter"].sudo().set_param("host_demo.stamp", "inside")
            self.env.invalidate_all()
            self.assertEqual(item.stamp, "inside")
            1 / 0
        self.assertEqual(
            (item.name, item.total, len(item.line_ids), item.stamp), ("A", 1.0, 1, "before")
        )
        self.assertEqual(self.env["host.demo.item"].search_count([]), 1)

    def test_savepoint_keeps_changes_without_error(self):
        item = self.env["host.demo.item"].create({"name": "A"})
        with self.env.cr.savepoint():
            item.name = "B"
        self.assertEqual(item.name, "B")

    def test_patch_1_applies_during_the_test(self):
        model_class = type(self.env["host.demo.item"])
        self.patch(model_class, "describe", lambda records: "patched")
        self.assertEqual(self.env["host.demo.item"].create({"name": "A"}).describe(), "patched")

    def test_patch_2_is_gone_in_the_next_test(self):
        self.assertEqual(self.env["host.demo.item"].create({"name": "A"}).describe(), "Item A")

    def test_assert_raises_takes_one_exception_class(self):
        with self.assertRaises(TypeError):
            self.assertRaises((ValueError, KeyError))


class TestRequestsDuringTests(TransactionCase):
    registry_modules = ["host_demo_a"]

    def test_requests_to_other_hosts_are_blocked(self):
        import requests

        from odoo.tests.common import BlockedRequest

        with self.assertRaises(BlockedRequest) as caught:
            requests.get("https://example.com/orders", timeout=1)
        self.assertEqual(
            str(caught.exception), "External requests verboten (was GET https://example.com/orders)"
        )
        with self.assertRaises(requests.exceptions.ConnectionError) as local:
            requests.get("http://127.0.0.1:9/", timeout=1)
        self.assertNotIsInstance(local.exception, BlockedRequest)

    def test_local_requests_keep_their_own_timeout(self):
        import socket
        import time

        import requests

        # a listening socket that is never answered: only the timeout ends the request
        with socket.create_server(("127.0.0.1", 0)) as silent:
            started = time.monotonic()
            with self.assertRaises(requests.exceptions.ReadTimeout):
                requests.get("http://127.0.0.1:%d/" % silent.getsockname()[1], timeout=0.2)
        self.assertLess(time.monotonic() - started, 5)
