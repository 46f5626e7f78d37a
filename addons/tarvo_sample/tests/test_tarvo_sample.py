from odoo.tests import TransactionCase, tagged


@tagged("post_install", "-at_install")
class TestTarvoSample(TransactionCase):
    def test_value2_is_value_divided_by_a_hundred(self):
        for value, expected in ((250, 2.5), (1, 0.01), (0, 0.0), (-250, -2.5)):
            with self.subTest(value=value):
                record = self.env["tarvo.sample"].create({"name": "sample", "value": value})
                self.assertEqual(record.value2, expected)

    def test_unset_value_gives_zero(self):
        self.assertEqual(self.env["tarvo.sample"].create({"name": "sample"}).value2, 0.0)

    def test_changing_value_recomputes_the_stored_value2(self):
        record = self.env["tarvo.sample"].create({"name": "sample", "value": 250})
        record.value = 75
        self.env.flush_all()
        self.assertEqual(record.value2, 0.75)
        self.assertEqual(self.env["tarvo.sample"].search([("value2", "=", 0.75)]), record)

    def test_fields_and_compute_method_are_on_the_model(self):
        model = self.env["tarvo.sample"]
        self.assertEqual(
            [name for name in ("name", "value", "value2", "description") if name in model._fields],
            ["name", "value", "value2", "description"],
        )
        self.assertTrue(model._fields["value2"].store)
        self.assertTrue(callable(model._value_pc))

    def test_hook_entries_are_not_reachable(self):
        model = self.env["tarvo.sample"]
        for name in ("dynamic_init_fields", "dynamic_init_method"):
            with self.subTest(entry=name):
                self.assertFalse(hasattr(model, name))
