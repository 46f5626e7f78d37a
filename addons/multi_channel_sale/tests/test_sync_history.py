import datetime
from unittest.mock import patch

from odoo.exceptions import AccessError, ValidationError
from odoo.tests import tagged

from odoo.addons.multi_channel_sale import channel_pacing

from .common import ChannelCase, FakeStore, make_order, run_upgrade_script

NOW = datetime.datetime(2024, 3, 1, 12, 0, 0)
CRON_LOGGER = "odoo.addons.multi_channel_sale.models.multi_channel_sale_cron"
RUN_LOGGER = "odoo.addons.multi_channel_sale.models.channel_sync_run"


class Clock:
    """A stand-in for ``channel_pacing.clock``: ``advance`` moves it on."""

    def __init__(self, start=1_700_000_000.0):
        self.now = start

    def __call__(self):
        return self.now

    def advance(self, seconds):
        self.now += seconds


@tagged("multi_channel_sale")
class TestSyncHistory(ChannelCase):
    def last_run(self, channel=None):
        return self.env["channel.sync.run"].search(
            [("channel_id", "=", (channel or self.channel).id)], order="id desc", limit=1
        )

    @staticmethod
    def raised_by(call):
        try:
            call()
        except Exception as error:  # handed to the test
            return error
        return None

    def test_retry_after_names_seconds_or_an_http_date_and_nothing_absurd(self):
        hour = channel_pacing.MAX_PAUSE_SECONDS
        cases = (
            ("120", NOW + datetime.timedelta(seconds=120)),
            (" 0 ", NOW),
            ("Fri, 01 Mar 2024 12:05:00 GMT", NOW + datetime.timedelta(minutes=5)),
            ("Fri, 01 Mar 2024 11:00:00 GMT", NOW),
            ("Fri, 01 Mar 2024 13:05:00 +0100", NOW + datetime.timedelta(minutes=5)),
            # an HTTP date without a zone is GMT
            ("Fri, 01 Mar 2024 12:05:00", NOW + datetime.timedelta(minutes=5)),
            # a long pause is cut to the maximum, an absurd one is not believed
            ("99999", NOW + datetime.timedelta(seconds=hour)),
            ("Sat, 02 Mar 2024 12:00:00 GMT", NOW + datetime.timedelta(seconds=hour)),
            ("999999999", None),
            (str(10**12), None),
            ("9" * 20, None),
            ("Fri, 31 Dec 9999 23:59:59 GMT", None),
            ("Fri, 31 Dec 9999 23:59:59 -1200", None),
            ("\u00b2", None),
            ("\u0663", None),
            ("soon", None),
            ("-5", None),
            ("", None),
            (None, None),
        )
        for header, expected in cases:
            with self.subTest(header=header):
                self.assertEqual(channel_pacing.retry_at(header, NOW), expected)

    def test_backoff_doubles_up_to_an_hour(self):
        self.assertEqual(
            [channel_pacing.backoff_seconds(level) for level in (1, 2, 3, 6, 7, 30, 10**6)],
            [60, 120, 240, 1920, 3600, 3600, 3600],
        )

    def test_purge_keeps_each_channel_runs_for_its_retention(self):
        keep_all = self.make_channel("Store Keep")
        keep_all.sync_run_retention_days = 0
        Run = self.env["channel.sync.run"]
        ages = {self.channel: (31, 29), keep_all: (400,)}
        runs = {
            (channel, days): Run.create(
                {
                    "channel_id": channel.id,
                    "operation": "import",
                    "started_at": NOW - datetime.timedelta(days=days),
                }
            )
            for channel, days_list in ages.items()
            for days in days_list
        }
        with patch.object(channel_pacing, "now", return_value=NOW):
            self.env["multi.channel.sale"]._cron_purge_sync_runs()
        self.assertEqual(
            {key for key, run in runs.items() if run.exists()},
            {(self.channel, 29), (keep_all, 400)},
        )
        action = self.channel.action_view_sync_runs()
        self.assertEqual(
            (action["res_model"], action["domain"]),
            ("channel.sync.run", [("channel_id", "=", self.channel.id)]),
        )
        self.assertEqual(self.channel.sync_run_count, 1)

    def test_retention_and_budget_are_bounded(self):
        cases = (
            ("sync_run_retention_days", (0, 1, 3650), (-1, 3651, 10**6, 2**31 - 1)),
            ("sync_run_budget_minutes", (1, 30, 1440), (0, -5, 1441, 10**6)),
        )
        for field, accepted, refused in cases:
            for value in accepted:
                with self.subTest(field=field, value=value):
                    self.channel.write({field: value})
                    self.assertEqual(self.channel[field], value)
            for value in refused:
                with self.subTest(field=field, value=value), self.assertRaises(ValidationError):
                    self.channel.write({field: value})

    def test_one_channel_purge_failing_does_not_stop_the_others(self):
        # "A" is purged first; its cutoff falls before year 1, which datetime cannot hold
        first = self.make_channel("A Store")
        first.sync_run_retention_days = 3650
        self.channel.sync_run_retention_days = 1
        early = datetime.datetime(1, 6, 1)
        old = self.env["channel.sync.run"].create(
            {"channel_id": self.channel.id, "operation": "stock", "started_at": early}
        )
        with (
            patch.object(channel_pacing, "now", return_value=early + datetime.timedelta(days=5)),
            self.assertLogs(RUN_LOGGER, "ERROR") as logs,
        ):
            self.env["multi.channel.sale"]._cron_purge_sync_runs()
        self.assertFalse(old.exists())
        self.assertIn("Channel %s: the sync history could not be purged" % first.id, logs.output[0])

    def test_durations_are_measured_to_the_millisecond(self):
        clock = Clock()
        store = FakeStore(page_for=lambda page: clock.advance(0.25) or [])
        with patch.object(channel_pacing, "clock", clock):
            summary = self.run_import(store)
        self.assertAlmostEqual(summary["run"].duration, 0.25, places=3)

    def test_a_run_ends_when_its_budget_is_spent(self):
        """Each page takes 40 s of a one-minute budget: the run ends after the second."""
        clock = Clock()
        self.channel.sync_run_budget_minutes = 1

        def page(number):
            clock.advance(40)
            return [make_order("BUD%s" % number)]

        with patch.object(channel_pacing, "clock", clock):
            summary = self.run_import(FakeStore(page_for=page))
        run = summary["run"]
        self.assertEqual(self.imported_names(), ["BUD1", "BUD2"])
        self.assertEqual((run.pages, run.stop_reason), (2, "time budget spent"))
        self.assertIn("budget of 1 minutes", run.message)

    def test_a_stock_run_stops_between_lines_when_its_budget_is_spent(self):
        clock = Clock()
        self.channel.write({"sync_run_budget_minutes": 1, "stock_batch_size": 10})
        self.env["channel.product.mappings"].create(
            [
                {"channel_id": self.channel.id, "store_variant_id": "V%s" % n, "product_name": pid}
                for n, pid in enumerate([self.product.id] * 5)
            ]
        )
        store = FakeStore()
        pushes = store.sync_quantity

        def slow_push(channel, mapping, qty):
            clock.advance(25)
            pushes(channel, mapping, qty)

        store.sync_quantity = slow_push
        with patch.object(channel_pacing, "clock", clock), self.registered(store):
            summary = self.channel._export_stock()
        self.assertEqual(len(store.pushed), 3)
        self.assertEqual(summary["run"].stop_reason, "time budget spent")

    def test_an_aborted_scheduled_run_stays_in_the_history_as_failed(self):
        self.channel.state = "validate"
        store = FakeStore()

        def broken(channel, object, **kwargs):
            channel.env["res.partner"].create({"name": "Made before the fault"})
            raise RuntimeError("date value out of range")

        store.import_orders = broken
        with self.registered(store), self.assertLogs(CRON_LOGGER, "ERROR"):
            self.env["multi.channel.sale"]._cron_import_orders()
        run = self.last_run()
        self.assertEqual(
            (run.operation, run.outcome, run.trigger, run.rolled_back),
            ("import", "failed", "scheduled", True),
        )
        self.assertEqual(run.message, "date value out of range")
        self.assertFalse(self.env["res.partner"].search([("name", "=", "Made before the fault")]))
        self.assertEqual(self.channel.last_failure_message, "date value out of range")
        self.assertTrue(self.channel.last_failure_at)
        self.assertTrue(self.channel.last_failure_open)
        # a later import that does its work closes it; the failure stays in the history
        self.run_import(FakeStore({1: [make_order("AFTER1")]}))
        self.channel.invalidate_recordset()
        self.assertFalse(self.channel.last_failure_open)
        self.assertEqual(self.channel.last_failure_message, "date value out of range")

    def test_an_operation_by_hand_that_breaks_leaves_a_failed_run(self):
        """Caught here rather than by assertRaises, whose savepoint would undo the channel's
        own transaction as well (the real lane's committed cases show that a rollback
        keeps the run)."""
        store = FakeStore()
        store.connect = lambda channel: 1 / 0
        with self.registered(store):
            error = self.raised_by(self.channel.action_test_connection)
        self.assertIsInstance(error, ZeroDivisionError)
        run = self.last_run()
        self.assertEqual(
            (run.operation, run.outcome, run.trigger, run.rolled_back),
            ("connection", "failed", "manual", True),
        )
        self.assertIn("division by zero", self.channel.last_failure_message)

    def test_import_texts_hold_counts_and_a_few_examples_with_line_breaks(self):
        orders = [make_order("M%03d" % n) for n in range(30)]
        self.run_import(FakeStore({1: orders}))
        store = FakeStore({1: orders})
        pages = store.import_orders

        def import_orders(channel, object, **kwargs):
            if kwargs.get("page") == 2:
                refusal = "%s: Import sale orders failed.<br/>Bad source" % channel.name
                raise ValidationError(refusal)  # pylint: disable=translation-required
            return pages(channel, object, **kwargs)

        store.import_orders = import_orders
        with self.registered(store):
            action = self.channel.action_import_orders()
        message = self.channel.last_import_message
        self.assertIn("Imported: 0, skipped: 30, failed: 0.", message)
        self.assertEqual(message.count("already imported"), 10)
        self.assertIn("... and 20 more.", message)
        self.assertIn("Store A: Import sale orders failed.\nBad source", message)
        self.assertNotIn("<br/>", message)
        self.assertEqual(action["params"]["message"], message)
        self.assertEqual(self.last_run().message, "Store A: Import sale orders failed.\nBad source")


@tagged("multi_channel_sale")
class TestPauseFields(ChannelCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.manager = cls.env["res.users"].create(
            {
                "name": "Channel Manager",
                "login": "channel.manager",
                "groups_id": [(6, 0, [cls.env.ref("sales_team.group_sale_manager").id])],
            }
        )
        cls.salesman = cls.env["res.users"].create(
            {
                "name": "Salesman",
                "login": "channel.salesman",
                "groups_id": [(6, 0, [cls.env.ref("sales_team.group_sale_salesman").id])],
            }
        )

    def test_pause_fields_are_written_by_the_framework_only(self):
        later = channel_pacing.now() + datetime.timedelta(hours=1)
        contexts = ({}, {"channel_pacing_write": True}, {"channel_pacing_write": "1"})
        for context in contexts:
            for vals in ({"paused_until": later}, {"backoff_level": 5}):
                with self.subTest(context=context, vals=vals):
                    channel = self.channel.with_user(self.manager).with_context(**context)
                    with self.assertRaises(AccessError):
                        channel.write(vals)
                    with self.assertRaises(AccessError):
                        channel.sudo().write(vals)
                    with self.assertRaises(AccessError), self.registered():
                        channel.sudo().create(dict(vals, name="New", channel="fake"))
        self.assertFalse(self.channel.paused_until)
        self.assertEqual(self.channel.backoff_level, 0)

    def test_resume_ends_the_pause_for_a_user_who_may_change_the_channel(self):
        later = channel_pacing.now() + datetime.timedelta(hours=1)
        self.channel._sync_write_pacing({"paused_until": later, "backoff_level": 3})
        with self.assertRaises(AccessError):
            self.channel.with_user(self.salesman).action_resume_sync()
        self.assertEqual(self.channel.paused_until, later)
        self.channel.with_user(self.manager).action_resume_sync()
        self.assertEqual((self.channel.paused_until, self.channel.backoff_level), (False, 0))


@tagged("multi_channel_sale")
class TestUpgrade(ChannelCase):
    """The upgrade to 17.0.1.1.0 brings values stored before their bounds within them."""

    def migrate(self):
        run_upgrade_script(self.env, "post-bound_pauses_and_retention.py")

    def test_stored_pauses_are_capped_and_short_ones_kept(self):
        now = channel_pacing.now()
        latest = now + datetime.timedelta(seconds=channel_pacing.MAX_PAUSE_SECONDS)
        cases = {
            "decades": (datetime.datetime(2058, 1, 1), latest),
            "year 9999": (datetime.datetime(9999, 12, 31), latest),
            "minutes": (now + datetime.timedelta(minutes=10), now + datetime.timedelta(minutes=10)),
            "none": (False, False),
        }
        channels = {name: self.make_channel(name) for name in cases}
        for name, (stored, _expected) in cases.items():
            channels[name]._sync_write_pacing({"paused_until": stored, "backoff_level": 2})
        with patch.object(channel_pacing, "now", return_value=now):
            self.migrate()
        for name, (_stored, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(channels[name].paused_until, expected)
                self.assertEqual(channels[name].backoff_level, 2)

    def test_stored_retentions_out_of_bounds_are_brought_within_them(self):
        cases = {"million": (10**6, 3650), "negative": (-5, 0), "month": (30, 30)}
        channels = {name: self.make_channel(name) for name in cases}
        for name, (stored, _expected) in cases.items():
            try:
                self.env.cr.execute(
                    "UPDATE multi_channel_sale SET sync_run_retention_days = %s WHERE id = %s",
                    (stored, channels[name].id),
                )
            except NotImplementedError:
                self.skipTest("values beyond the bounds are stored only through SQL")
        self.env.invalidate_all()
        self.migrate()
        for name, (_stored, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(channels[name].sync_run_retention_days, expected)
