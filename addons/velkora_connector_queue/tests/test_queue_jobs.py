import base64
import datetime
import email.utils
import json
from unittest.mock import patch

import psycopg2.errors

from odoo.exceptions import UserError
from odoo.tests import tagged

from odoo.addons.multi_channel_sale import channel_pacing
from odoo.addons.queue_job.exception import FailedJobError, RetryableJobError
from odoo.addons.queue_job.tests.common import trap_jobs
from odoo.addons.velkora_connector.tests.common import API_KEY, API_USER

from .common import QueueCase

LOGGER = "odoo.addons.velkora_connector_queue.models.multi_channel_sale_jobs"


@tagged("velkora_queue")
class TestEnqueuedJobs(QueueCase):
    def test_import_run_enqueues_one_job_per_page_window_on_the_import_channel(self):
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_import_orders()
            self.env["multi.channel.sale"]._cron_import_orders()
        method = self.channel._velkora_job_import_window
        trap.assert_jobs_count(3, only=method)
        for first in (1, 3, 5):
            trap.assert_enqueued_job(
                method, args=(first, 2, {}, first == 5), properties={"max_retries": 12}
            )
        keys = [job.identity_key for job in trap.enqueued_jobs]
        self.assertEqual(len(set(keys)), 3)
        self.assertTrue(all(key.startswith("velkora:%s:import:" % self.channel.id) for key in keys))
        self.assertEqual({job.channel for job in trap.enqueued_jobs}, {"root.velkora.import"})
        self.assertFalse(self.hub_calls())

    def test_stock_and_tracking_go_in_batches_to_their_channels(self):
        self.channel.write({"queue_stock_batch": 2, "queue_tracking_group": 2})
        product = self.env["product.product"].search([("default_code", "=", "VK-DESK-01")])
        mappings = self.env["channel.product.mappings"].create(
            [
                {
                    "channel_id": self.channel.id,
                    "store_variant_id": "V%s" % n,
                    "product_name": product.id,
                }
                for n in range(3)
            ]
        )
        self.add_hub_orders(3)
        self.channel._import_orders()
        pickings = self.channel.order_mapping_ids.odoo_order_id.picking_ids.sorted("id")
        for number, picking in enumerate(pickings):
            picking.carrier_tracking_ref = "TRK-%s" % number
            for move in picking.move_ids:
                move.quantity = move.product_uom_qty
            picking.button_validate()
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_export_stock()
            self.env["multi.channel.sale"]._cron_upload_tracking()
        # the first scheduled export is a full one
        export_job = self.channel._velkora_job_export_stock
        trap.assert_enqueued_job(export_job, args=(mappings[:2].ids, True))
        trap.assert_enqueued_job(export_job, args=(mappings[2:].ids, True))
        trap.assert_enqueued_job(
            self.channel._velkora_job_upload_tracking, args=(pickings[:2].ids,)
        )
        trap.assert_enqueued_job(
            self.channel._velkora_job_upload_tracking, args=(pickings[2:].ids,)
        )
        self.assertEqual(
            sorted(job.channel for job in trap.enqueued_jobs),
            ["root.velkora.stock"] * 2 + ["root.velkora.tracking"] * 2,
        )
        self.assertFalse(self.hub_calls("inventory") + self.hub_calls("tracking"))

        trap.perform_enqueued_jobs()
        # one inventory call per job, with the lines of its batch
        self.assertEqual(sorted(len(call.json()) for call in self.hub_calls("inventory")), [1, 2])
        self.assertTrue(all(pickings.mapped("channel_tracking_uploaded")))
        self.assertTrue(all(mappings.mapped("last_stock_sync")))

        # the next ones send only what changed: here nothing
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_export_stock()
        trap.assert_enqueued_job(export_job, args=(mappings[:2].ids, False))
        trap.perform_enqueued_jobs()
        self.assertEqual(len(self.hub_calls("inventory")), 2)

    def test_jobs_import_every_order_once_and_note_their_outcome(self):
        names = self.add_hub_orders(9)
        trap = self.trapped_import()
        trap.perform_enqueued_jobs()
        self.assertEqual(self.imported(), names)
        self.assertEqual(
            self.env["sale.order"].search_count([("client_order_ref", "in", names)]), 9
        )
        # pages 1-2 hold 8 orders, pages 3-4 the last one, pages 5-6 none
        runs = self.job_runs()
        self.assertEqual(runs.mapped("orders_imported"), [8, 1, 0])
        self.assertEqual(set(runs.mapped("outcome")), {"done"})
        # each order's mapping names the job's run that imported it
        self.assertEqual([len(run.mapping_ids) for run in runs], [8, 1, 0])

        again = self.trapped_import()
        again.perform_enqueued_jobs()
        self.assertEqual(len(self.channel.order_mapping_ids), 9)

    def test_windows_go_on_after_the_page_cap_and_from_page_one_after_the_end(self):
        # 6 pages of 4 orders a run: 30 orders take two runs
        names = self.add_hub_orders(30)
        runs = (
            # first pages of the windows, next page, windows capped
            ((1, 3, 5), 7, 1),
            ((7, 9, 11), 1, 0),
            ((1, 3, 5), 7, 1),
        )
        for firsts, next_page, capped in runs:
            trap = self.trapped_import()
            self.assertEqual([job.args[0] for job in trap.enqueued_jobs], list(firsts))
            trap.perform_enqueued_jobs()
            self.assertEqual(self.channel.import_next_page, next_page)
            windows = self.channel.sync_run_ids.sorted("id")[-3:]
            self.assertEqual(windows.mapped("outcome").count("capped"), capped)
        self.assertEqual(self.imported(), names)
        self.assertEqual(
            self.env["sale.order"].search_count([("client_order_ref", "in", names)]), 30
        )

    def test_no_window_is_enqueued_while_the_last_runs_are_open(self):
        self.env["multi.channel.sale"]._cron_import_orders()
        jobs = self.env["queue.job"].search(self.channel._velkora_jobs("import"))
        self.assertEqual(len(jobs), 3)
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_import_orders()
        trap.assert_jobs_count(0)
        jobs.button_done()
        with trap_jobs() as trap:
            self.env["multi.channel.sale"]._cron_import_orders()
        trap.assert_jobs_count(3)


@tagged("velkora_queue")
class TestJobFaults(QueueCase):
    def window_job(self):
        return self.trapped_import().enqueued_jobs[0]

    def test_refused_requests_fail_the_job_with_their_reason_and_no_key(self):
        cases = (
            ({"status": 401}, "401"),
            ({"status": 400}, "400"),
            ({"body": {"success_code": False, "message": "Bad source " + API_KEY}}, "Bad source"),
        )
        for fault, reason in cases:
            with self.subTest(fault=fault):
                job = self.window_job()
                self.hub.inject("orders", **fault)
                with self.assertRaises(FailedJobError) as caught:
                    job.perform()
                message = str(caught.exception)
                self.assertIn("Shop A: Import sale orders failed.", message)
                self.assertIn(reason, message)
                self.assertNoSecret(message)
                self.assertEqual(self.imported(), [])

    def test_passing_faults_postpone_the_job_by_the_hubs_delay_or_the_backoff(self):
        soon = datetime.datetime.now(datetime.UTC) + datetime.timedelta(seconds=90)
        cases = (
            ({"status": 429, "headers": {"Retry-After": "7"}}, 7),
            ({"status": 503, "headers": {"Retry-After": email.utils.format_datetime(soon)}}, 90),
            ({"status": 429, "headers": {"Retry-After": "99999"}}, 3600),
            ({"status": 429}, None),
            ({"status": 429, "headers": {"Retry-After": "later"}}, None),
            ({"status": 502}, None),
            ({"reset": True}, None),
        )
        for fault, seconds in cases:
            with self.subTest(fault=fault):
                job = self.window_job()
                self.hub.inject("orders", **fault)
                with self.assertRaises(RetryableJobError) as caught:
                    job.perform()
                if seconds is None:
                    self.assertIsNone(caught.exception.seconds)
                else:
                    self.assertAlmostEqual(caught.exception.seconds, seconds, delta=2)
                self.assertNoSecret(str(caught.exception))
                self.assertEqual(self.imported(), [])

    def test_a_channel_the_hub_paused_postpones_the_job_until_the_pause_ends(self):
        job = self.window_job()
        self.channel._sync_write_pacing(
            {"paused_until": channel_pacing.now() + datetime.timedelta(seconds=120)}
        )
        with self.assertRaises(RetryableJobError) as caught:
            job.perform()
        self.assertAlmostEqual(caught.exception.seconds, 120, delta=5)
        self.assertEqual(self.hub_calls("orders"), [])

    def test_backoff_doubles_up_to_half_an_hour(self):
        job = self.window_job()
        waits = []
        for retry in (1, 2, 3, 7, 12):
            job.retry = retry
            waits.append(job._get_retry_seconds())
        self.assertEqual(waits, [30, 60, 120, 1800, 1800])

    def test_a_postponed_job_imports_on_its_next_try(self):
        self.add_hub_orders(2)
        job = self.window_job()
        self.hub.inject("orders", status=429, headers={"Retry-After": "1"})
        with self.assertRaises(RetryableJobError):
            job.perform()
        job.perform()
        self.assertEqual(len(self.imported()), 2)

    def test_contention_retries_the_job_soon_and_is_no_failure_of_the_orders(self):
        names = self.add_hub_orders(3)
        job = self.window_job()
        model = type(self.env["sale.order"])
        confirm = model.action_confirm
        tries = []

        def contended_once(orders):
            tries.append(len(orders))
            if len(tries) == 1:
                raise psycopg2.errors.SerializationFailure(
                    "could not serialize access due to concurrent update"
                )
            return confirm(orders)

        with patch.object(model, "action_confirm", contended_once):
            with self.assertRaises(RetryableJobError) as caught:
                job.perform()
            self.assertTrue(caught.exception.ignore_retry)
            self.assertTrue(1 <= caught.exception.seconds <= 5)
            self.assertIn("could not serialize access", str(caught.exception))
            self.assertEqual((self.imported(), self.channel.order_failure_ids.ids), ([], []))
            job.perform()
        # the page's three orders are confirmed together
        self.assertEqual(tries, [3, 3])
        self.assertEqual(self.imported(), names)
        self.assertFalse(self.channel.order_failure_ids)

    def test_job_texts_hide_the_key_in_every_form_the_hub_echoes(self):
        key = 'vk"quoted\\Key-4711'
        self.channel.sudo().velkora_api_key = key
        token = base64.b64encode(("%s:%s" % (API_USER, key)).encode()).decode()
        forms = (key, json.dumps(key)[1:-1], token)
        job = self.window_job()
        echo = {"echo": key, "again": "Basic " + token}
        self.hub.inject("orders", body={"success_code": False, "message": echo})
        with self.assertRaises(FailedJobError) as caught:
            job.perform()
        text = str(caught.exception)
        self.assertIn("[hidden]", text)
        for form in forms:
            self.assertNotIn(form, text)


@tagged("velkora_queue")
class TestMissingRunner(QueueCase):
    def enqueue_import(self, minutes_ago, eta_minutes=None):
        """Store the import jobs for real, created ``minutes_ago``, due in ``eta_minutes``."""
        self.env["multi.channel.sale"]._cron_import_orders()
        jobs = self.env["queue.job"].search(self.channel._velkora_jobs("import"))
        created = datetime.datetime.now() - datetime.timedelta(minutes=minutes_ago)
        eta = eta_minutes and datetime.datetime.now() + datetime.timedelta(minutes=eta_minutes)
        # queue_job protects these fields from writes through the ORM
        self.env.cr.execute(
            "UPDATE queue_job SET date_created = %s, eta = %s WHERE id = ANY(%s)",
            [created, eta or None, jobs.ids],
        )
        jobs.invalidate_recordset()
        self.channel.invalidate_recordset()
        return jobs

    def test_jobs_left_waiting_are_shown_and_the_cron_does_the_work(self):
        names = self.add_hub_orders(3)
        jobs = self.enqueue_import(minutes_ago=20)
        self.assertEqual(self.channel.queue_waiting_job_count, len(jobs))
        self.assertIn("waited more than 15 minutes", self.channel.queue_warning)
        with self.assertLogs(LOGGER, "WARNING") as logs:
            self.env["multi.channel.sale"]._cron_import_orders()
        self.assertIn("the scheduled job does the work itself", logs.output[0])
        self.assertEqual(self.imported(), names)

    def test_fresh_or_postponed_jobs_keep_the_work_on_the_queue(self):
        self.add_hub_orders(3)
        for minutes_ago, eta_minutes in ((5, None), (60, 10)):
            with self.subTest(minutes_ago=minutes_ago, eta=eta_minutes):
                self.enqueue_import(minutes_ago, eta_minutes)
                self.assertFalse(self.channel.queue_warning)
                with trap_jobs() as trap:
                    self.env["multi.channel.sale"]._cron_import_orders()
                self.assertEqual(self.imported(), [])
                # the waiting jobs hold the run's pages
                trap.assert_jobs_count(0)

    def test_wait_limit_follows_its_parameter_and_refuses_a_bad_one(self):
        self.enqueue_import(minutes_ago=20)
        parameters = self.env["ir.config_parameter"]
        parameters.set_param("velkora_connector_queue.pending_minutes", "30")
        self.channel.invalidate_recordset()
        self.assertEqual(self.channel.queue_waiting_job_count, 0)
        parameters.set_param("velkora_connector_queue.pending_minutes", "soon")
        self.channel.invalidate_recordset()
        self.assertIn("velkora_connector_queue.pending_minutes", self.channel.queue_warning)
        with self.assertRaises(UserError):
            self.channel._scheduled_import()
