"""Base case of the bridge's tests: a connected Velkora channel whose work goes to the queue."""

from odoo.addons.queue_job.tests.common import trap_jobs
from odoo.addons.velkora_connector.tests.common import SOURCE, VelkoraHubCase, velkora_hub


class QueueCase(VelkoraHubCase):
    """A connected Velkora channel with the sample products, 4 orders a page, 2 pages a job."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for sku, name, price in velkora_hub.sample.SAMPLE_PRODUCTS:
            cls.env["product.product"].create(
                {"name": name, "default_code": sku, "detailed_type": "product", "list_price": price}
            )
        cls.channel.write(
            {
                "state": "validate",
                "api_record_limit": 4,
                "import_page_cap": 6,
                "queue_import_window": 2,
                "auto_confirm_orders": True,
            }
        )

    def add_hub_orders(self, count):
        orders = velkora_hub.sample_orders(count)
        self.hub.store.add_orders(SOURCE, orders)
        return [order["name"] for order in orders]

    def imported(self):
        return sorted(self.channel.order_mapping_ids.mapped("store_order_id"))

    def trapped_import(self):
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_import_orders()
        return trap

    def outcome_notes(self):
        return self.channel.message_ids.filtered(lambda m: "pages" in (m.body or ""))
