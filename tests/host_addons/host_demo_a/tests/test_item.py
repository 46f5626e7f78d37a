from odoo.tests import TransactionCase, tagged


@tagged("post_install", "-at_install")
class TestItem(TransactionCase):
    def test_total_follows_lines(self):
        item = self.env["host.demo.item"].create(
            {"name": "A", "line_ids": [(0, 0, {"amount": 2.0})]}
        )
        item.line_ids[0].amount = 5.0
        self.assertEqual(item.total, 5.0)
