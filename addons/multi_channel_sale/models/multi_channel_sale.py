"""Sales channel record and the callers of a channel type's operations.

A channel type is a key (for example "shop") registered through get_channel()
and get_core_feature_compatible_channels(). Its add-on defines, on this model,
the operations named after the key:

- connect_<key>() -> (success flag, HTML message)
- import_<key>(object, **kwargs) -> (list of order objects, kwargs for the next
  page) or an empty list when there is nothing to hand over
- sync_quantity_<key>(mapping, qty)
- upload_tracking_<key>(pickings)

A channel type may also define ``_sync_quantities_<key>(mappings, quantities)``,
which pushes the given quantities (one per mapping, in their order) in one call
and returns one (mapping, quantity, error text or False) triple per mapping;
the stock export then sends batches of ``stock_batch_size`` lines through it
instead of one ``sync_quantity_<key>`` call per mapping. The quantities are
those the channel sells (see multi_channel_sale_stock.py), which
``sync_quantity_<key>`` gets as ``qty``.

The import hands back order objects in the form read by _channel_order_vals()
and _channel_order_line_vals(); see channel_order_form.py of this add-on.

Every operation needs the right to change the channel, since it runs with the
channel's credentials; the scheduled jobs run as the superuser. A channel type
may extend _channel_scrub(), through which every text that can hold the
store's data passes before it is stored, shown or logged, and _import_notes(),
lines that head the message of each import run.

Every operation is recorded as a run (channel.sync.run) made of parts: a page
of orders, a batch of stock lines, a group of pickings. Each part can also be
run on its own (_import_page, _export_stock_batch, _upload_tracking_group) with
a run made by _sync_start and closed by _sync_finish, so that a job queue can
spread one run over several jobs. A part whose calls the store throttled ends
the run and pauses the channel (see channel_pacing.py); scheduled jobs skip a
paused channel, and operations started by hand refuse to run until the pause
ends.

This file holds the channel's fields, its registration and the connection test;
each other concern extends the model in a file of its own: sync runs and pacing
(multi_channel_sale_sync.py), order import (multi_channel_sale_import.py), stock
export (multi_channel_sale_stock.py), tracking upload
(multi_channel_sale_tracking.py) and the scheduled jobs (multi_channel_sale_cron.py).
"""

import pytz

from odoo import _, api, fields, models
from odoo.exceptions import UserError, ValidationError

DATE_RANGE_FILTER = "data_range"
# Set by the scheduled jobs: the runs they start are marked as scheduled.
SCHEDULED_CONTEXT = "channel_sync_scheduled"


def _tz_selection(model):
    return [(tz, tz) for tz in pytz.all_timezones]


def error_text(error):
    """The text of a fault as a run records it: a UserError's message, else the error's text."""
    text = str(error.args[0]) if isinstance(error, UserError) and error.args else str(error)
    return text or type(error).__name__


def slices(records, size):
    return [records[start : start + size] for start in range(0, len(records), size)]


class MultiChannelSale(models.Model):
    _name = "multi.channel.sale"
    _description = "Sales Channel"
    _order = "name, id"

    name = fields.Char(required=True)
    active = fields.Boolean(default=True)
    channel = fields.Selection(selection="_selection_channel", string="Channel Type", required=True)
    environment = fields.Selection(
        [("production", "Production"), ("sandbox", "Sandbox")],
        default="sandbox",
        required=True,
        help="Outside production a channel type may read prepared replies instead of its store.",
    )
    wk_time_zone = fields.Selection(
        _tz_selection, string="Channel Time Zone", default=lambda self: self.env.user.tz or "UTC"
    )
    payment_term_id = fields.Many2one("account.payment.term")
    crm_team_id = fields.Many2one("crm.team", string="Sales Team")
    pricelist_name = fields.Many2one("product.pricelist", string="Pricelist")
    api_record_limit = fields.Integer(
        "Records per Page",
        default=100,
        help="Number of orders asked for on each page of an import.",
    )
    import_page_cap = fields.Integer(
        "Page Cap per Import",
        default=50,
        help="An import run stops after this many pages, so that a store that keeps "
        "answering cannot keep a scheduled job running for ever; the next run goes on "
        "from the page where it stopped.",
    )
    import_next_page = fields.Integer(
        "Next Import Page",
        default=1,
        readonly=True,
        copy=False,
        help="Where the next import run starts: the first page that a run stopped by the "
        "page cap, an error or the hub did not import; page 1 again once a run has "
        "reached the end of the store's list of new orders.",
    )
    import_from_date = fields.Date("Import From")
    import_to_date = fields.Date("Import To")
    auto_confirm_orders = fields.Boolean("Confirm Imported Orders")
    state = fields.Selection(
        [("draft", "Not Tested"), ("validate", "Connected"), ("error", "Connection Failed")],
        default="draft",
        required=True,
        copy=False,
        readonly=True,
    )
    connection_message = fields.Html(readonly=True, copy=False)
    connection_tested_at = fields.Datetime("Last Connection Test", readonly=True, copy=False)
    last_import_at = fields.Datetime("Last Import", readonly=True, copy=False)
    last_import_message = fields.Text(readonly=True, copy=False)
    product_mapping_ids = fields.One2many(
        "channel.product.mappings", "channel_id", string="Product Mappings"
    )
    order_mapping_ids = fields.One2many(
        "channel.order.mappings", "channel_id", string="Imported Orders"
    )
    order_failure_ids = fields.One2many(
        "channel.order.failure", "channel_id", string="Import Problems"
    )
    stock_batch_size = fields.Integer(
        "Stock Lines per Call",
        default=100,
        help="The stock export sends this many lines in one call, where the channel type "
        "can send several; at most what the channel's store accepts.",
    )
    paused_until = fields.Datetime(
        readonly=True,
        copy=False,
        help="The store asked not to be called again before this time; scheduled jobs "
        "skip the channel until then.",
    )
    backoff_level = fields.Integer(
        "Throttled Runs in a Row",
        readonly=True,
        copy=False,
        help="Runs the store refused in a row without saying when to call again; each "
        "doubles the pause. The next run that is not refused resets it.",
    )
    sync_run_ids = fields.One2many("channel.sync.run", "channel_id", string="Sync History")
    sync_run_count = fields.Integer("Runs", compute="_compute_sync_run_count")
    sync_run_retention_days = fields.Integer(
        "Keep Sync History (days)",
        default=30,
        help="Runs older than this are deleted every day; 0 keeps them all.",
    )

    @api.depends("sync_run_ids")
    def _compute_sync_run_count(self):
        Run = self.env["channel.sync.run"]
        for channel in self:
            channel.sync_run_count = Run.search_count([("channel_id", "=", channel.id)])

    @api.constrains("stock_batch_size", "sync_run_retention_days", "channel")
    def _check_sync_settings(self):
        for channel in self:
            if channel.stock_batch_size < 1:
                raise ValidationError(_("A stock call carries at least one line."))
            if channel.sync_run_retention_days < 0:
                raise ValidationError(_("The sync history cannot be kept for less than 0 days."))
            limit = channel._stock_batch_limit()
            if limit and channel.stock_batch_size > limit:
                raise ValidationError(
                    _(
                        "The store of %(channel)s accepts at most %(limit)s stock lines per call.",
                        channel=channel.name,
                        limit=limit,
                    )
                )

    def _stock_batch_limit(self):
        """The most stock lines the channel's store takes in one call; 0 for no limit."""
        return self._stock_batch_limit_for(self.channel)

    @api.model
    def _stock_batch_limit_for(self, channel_type):
        """The most stock lines a store of ``channel_type`` takes in one call; 0 for no limit.

        Channel types whose store has a limit extend it.
        """
        return 0

    # Registration: each channel type's add-on extends both lists. A new list is
    # made on every call because the extensions append to the list they get.

    def get_core_feature_compatible_channels(self):
        return []

    @api.model
    def get_channel(self):
        return []

    @api.model
    def _selection_channel(self):
        return self.get_channel()

    def _channel_operation(self, prefix):
        self.ensure_one()
        self.check_access_rights("write")
        self.check_access_rule("write")
        name = "%s_%s" % (prefix, self.channel)
        operation = getattr(self, name, None)
        if not callable(operation):
            raise UserError(
                _(
                    "The channel type %(channel)s has no operation %(name)s.",
                    channel=self.channel,
                    name=name,
                )
            )
        return operation

    def _check_core_feature(self):
        self.ensure_one()
        if self.channel not in self.get_core_feature_compatible_channels():
            raise UserError(
                _(
                    "The channel type %s does not support order import, stock or tracking.",
                    self.channel,
                )
            )

    def _channel_scrub(self, text):
        """``text`` (store data, or a reason that may quote it) as it may be stored and shown."""
        return text

    def _import_notes(self):
        """Lines that head the message of every import run of this channel."""
        return []

    def _channel_time_zone(self):
        """The channel's zone object, for a channel type to date what it sends."""
        label = self._fields["wk_time_zone"].string
        if not self.wk_time_zone:
            raise UserError(_("%s is not set; the channel needs it to date what it sends.", label))
        try:
            return pytz.timezone(self.wk_time_zone)
        except pytz.UnknownTimeZoneError:
            raise UserError(
                _(
                    "%(label)s %(zone)s is not a known time zone.",
                    label=label,
                    zone=self.wk_time_zone,
                )
            ) from None

    @staticmethod
    def _notification(title, message, success, warning=False):
        """A notification of an operation's outcome; ``warning``: it succeeded but left
        work for a later run."""
        kind = "danger" if not success else "warning" if warning else "success"
        return {
            "type": "ir.actions.client",
            "tag": "display_notification",
            "params": {
                "title": title,
                "message": message,
                "type": kind,
                "sticky": kind != "success",
                "next": {"type": "ir.actions.client", "tag": "reload"},
            },
        }

    # Connection test

    def action_test_connection(self):
        success = self._test_connection()
        message = (
            _("Connected.") if success else _("The connection test failed; the channel shows why.")
        )
        return self._notification(_("Test Connection"), message, success)

    def _test_connection(self):
        connect = self._channel_operation("connect")
        run = self._sync_start("connection")
        with self._sync_part(run) as tally:
            result = connect()
            if not (isinstance(result, tuple) and len(result) == 2):
                raise UserError(
                    _("The channel's connection test returned a result of an unexpected shape.")
                )
            success, message = result
            message = self._channel_scrub(message)
            if not success:
                tally.message = message
        self._sync_finish(run)
        self.write(
            {
                "state": "validate" if success else "error",
                "connection_message": message,
                "connection_tested_at": fields.Datetime.now(),
            }
        )
        return bool(success)
