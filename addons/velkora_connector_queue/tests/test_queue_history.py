"""What the sync history and the channel form show of the jobs, also after a rollback."""

from lxml import etree

from odoo.tests import tagged

from odoo.addons.queue_job.exception import FailedJobError, RetryableJobError
from odoo.addons.queue_job.tests.common import trap_jobs

from .common import CommittedChannelCase, QueueCase

RUN_FIELDS = ["operation", "trigger", "outcome", "rolled_back", "message"]


@tagged("velkora_queue")
class TestJobHistory(QueueCase):
    def perform_failing(self, job, error):
        """Perform ``job`` and expect ``error``, without assertRaises's savepoint, which would
        also undo what the failed job left in this (uncommitted) test transaction."""
        try:
            job.perform()
        except error as caught:
            return caught
        self.fail("the job did not raise %s" % error.__name__)

    def test_the_failed_jobs_button_is_in_the_forms_own_button_box(self):
        arch = self.env["multi.channel.sale"].get_views([(False, "form")])["views"]["form"]["arch"]
        form = etree.fromstring(arch)
        (box,) = form.xpath("//div[@name='button_box']")
        self.assertEqual(
            [button.get("name") for button in box.xpath(".//button")],
            ["action_view_sync_runs", "action_find_order", "action_view_queue_jobs"],
        )
        self.assertEqual(len(form.xpath("//div[hasclass('oe_button_box')]")), 1)
        self.assertNotIn("mail.thread", self.env["multi.channel.sale"]._inherit)

    def test_job_runs_say_a_job_made_them_and_how_each_ended(self):
        self.add_hub_orders(2)
        cases = (
            ({}, None, "done"),
            ({"status": 401}, FailedJobError, "failed"),
            ({"status": 503}, RetryableJobError, "retry"),
        )
        for fault, error, outcome in cases:
            with self.subTest(fault=fault):
                job = self.trapped_import().enqueued_jobs[0]
                if fault:
                    self.hub.inject("orders", **fault)
                    self.perform_failing(job, error)
                else:
                    job.perform()
                run = self.job_runs()[-1]
                self.assertEqual(
                    (run.operation, run.trigger, run.outcome, run.rolled_back),
                    ("import", "job", outcome, bool(fault)),
                )
                if fault:
                    self.assertIn(str(fault["status"]), run.message)
                    self.assertEqual(self.channel.last_failure_message, run.message)
                    self.assertNoSecret(run.message)

    def test_a_failed_job_names_how_many_lines_were_refused_and_a_few_of_them(self):
        products = self.env["product.product"].search([("default_code", "like", "VK-")])
        mappings = self.env["channel.product.mappings"].create(
            [
                {"channel_id": self.channel.id, "store_variant_id": "V%s" % n, "product_name": pid}
                for n, pid in enumerate(products.ids * 10)
            ]
        )
        self.hub.inject("inventory", status=400)
        self.hub.inject("inventory", status=422, times=len(mappings))
        self.channel.queue_stock_batch = len(mappings)
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_export_stock()
        error = self.perform_failing(trap.enqueued_jobs[0], FailedJobError)
        text = str(error)
        self.assertIn("Refused: %s." % len(mappings), text)
        self.assertIn("... and %s more." % (len(mappings) - 10), text)
        self.assertEqual(text.count("Update inventory failed"), 10)


# post-install: a cursor of its own needs the registry, which loading holds until it ends
@tagged("post_install", "-at_install", "velkora_queue")
class TestRunsOutliveTheirTransaction(CommittedChannelCase):
    channel_name = "Shop Rolled Back"

    def runs(self):
        return self.committed(
            lambda env: env["channel.sync.run"].search_read(
                [("channel_id", "=", self.channel_id)], RUN_FIELDS, order="id"
            )
        )

    def test_a_failed_or_postponed_job_keeps_its_run_when_its_transaction_is_rolled_back(self):
        cases = (
            ({"status": 401}, FailedJobError, "failed"),
            ({"reset": True}, RetryableJobError, "retry"),
        )
        for fault, error, outcome in cases:
            with self.subTest(fault=fault):
                before = len(self.runs())
                self.hub.inject("orders", **fault)
                with self.assertRaises(error):
                    # the job's transaction, rolled back by the error as the job runner does
                    self.committed(
                        lambda env: self.channel_in(env)._velkora_job_import_window(1, 1, {})
                    )
                runs = self.runs()[before:]
                self.assertEqual(len(runs), 1)
                self.assertEqual(
                    {name: runs[0][name] for name in RUN_FIELDS[:4]},
                    {
                        "operation": "import",
                        "trigger": "job",
                        "outcome": outcome,
                        "rolled_back": True,
                    },
                )
                last_failure = self.committed(lambda env: self.channel_in(env).last_failure_message)
                self.assertEqual(last_failure, runs[0]["message"])
