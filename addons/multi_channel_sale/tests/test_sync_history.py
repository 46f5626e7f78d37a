import datetime
from unittest.mock import patch

from odoo.tests import tagged

from odoo.addons.multi_channel_sale import channel_pacing

from .common import ChannelCase

NOW = datetime.datetime(2024, 3, 1, 12, 0, 0)


@tagged("multi_channel_sale")
class TestSyncHistory(ChannelCase):
    def test_retry_after_names_seconds_or_an_http_date(self):
        cases = (
            ("120", NOW + datetime.timedelta(seconds=120)),
            (" 0 ", NOW),
            ("Fri, 01 Mar 2024 12:05:00 GMT", NOW + datetime.timedelta(minutes=5)),
            ("Fri, 01 Mar 2024 11:00:00 GMT", NOW),
            ("Fri, 01 Mar 2024 13:05:00 +0100", NOW + datetime.timedelta(minutes=5)),
            ("soon", None),
            ("-5", None),
            ("", None),
        )
        for header, expected in cases:
            with self.subTest(header=header):
                self.assertEqual(channel_pacing.retry_at(header, NOW), expected)

    def test_backoff_doubles_up_to_an_hour(self):
        self.assertEqual(
            [channel_pacing.backoff_seconds(level) for level in (1, 2, 3, 6, 7, 30)],
            [60, 120, 240, 1920, 3600, 3600],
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
