"""Sales channel record and the callers of a channel type's operations.

A channel type is a key (for example "shop") registered through get_channel()
and get_core_feature_compatible_channels(). Its add-on defines, on this model,
the operations named after the key:

- connect_<key>() -> (success flag, HTML message)
- import_<key>(object, **kwargs) -> (list of order objects, kwargs for the next
  page) or an empty list when there is nothing to hand over
- sync_quantity_<key>(mapping, qty)
- upload_tracking_<key>(pickings)

A channel type may also define ``_sync_quantities_<key>(mappings)``, which
pushes the stock of several mappings in one call and returns one
(mapping, quantity, error text or False) triple per mapping; the stock export
then sends batches of ``stock_batch_size`` lines through it instead of one
``sync_quantity_<key>`` call per mapping.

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
"""

import contextlib
import datetime
import logging

import pytz

from odoo import Command, _, api, fields, models
from odoo.exceptions import UserError, ValidationError

from .. import channel_order_form, channel_pacing
from .channel_sync_run import SyncTally

_logger = logging.getLogger(__name__)

DATE_RANGE_FILTER = "data_range"
# Pickings whose tracking one part of a run uploads, a call each.
TRACKING_GROUP_SIZE = 50
# Set by the scheduled jobs: the runs they start are marked as scheduled.
SCHEDULED_CONTEXT = "channel_sync_scheduled"


def _tz_selection(model):
    return [(tz, tz) for tz in pytz.all_timezones]


def _unpack_page(result):
    """Split an import hook's result into (orders, next kwargs); (None, None) ends the run."""
    if not isinstance(result, tuple):
        return None, None
    if len(result) != 2 or not isinstance(result[0], list) or not isinstance(result[1], dict):
        raise UserError(_("The channel's import returned a result of an unexpected shape."))
    return result


def error_text(error):
    """The text of a fault as a run records it: a UserError's message, else the error's text."""
    text = str(error.args[0]) if isinstance(error, UserError) and error.args else str(error)
    return text or type(error).__name__


def _slices(records, size):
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
    payment_term_id = fields.Many2one("account.payment.term", string="Payment Term")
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
        "answering cannot keep a scheduled job running for ever.",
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
        "Paused Until",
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
        """The most stock lines the channel type's store takes in one call; 0 for no limit."""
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
                _("%s %s is not a known time zone.", label, self.wk_time_zone)
            ) from None

    def _check_import_request(self, request):
        """Refuse, naming the setting, a date range that the channel's zone cannot express."""
        if request.get("filter_type") != DATE_RANGE_FILTER:
            return
        zone = self._channel_time_zone()
        for key, field, moment in (
            ("from_date", "import_from_date", datetime.time(0, 0, 0)),
            ("to_date", "import_to_date", datetime.time(23, 59, 59)),
        ):
            if key not in request:
                continue
            try:
                zone.localize(datetime.datetime.combine(request[key], moment)).astimezone(pytz.utc)
            except (OverflowError, ValueError):
                raise UserError(
                    _(
                        "%s %s is out of the range of dates that %s %s can express.",
                        self._fields[field].string,
                        request[key],
                        self._fields["wk_time_zone"].string,
                        self.wk_time_zone,
                    )
                ) from None

    @staticmethod
    def _notification(title, message, success):
        return {
            "type": "ir.actions.client",
            "tag": "display_notification",
            "params": {
                "title": title,
                "message": message,
                "type": "success" if success else "danger",
                "sticky": not success,
                "next": {"type": "ir.actions.client", "tag": "reload"},
            },
        }

    # Sync runs: every operation is one run, made of parts.

    def _channel_metered(self):
        """A context manager yielding the meter of the channel type's calls during one part.

        Channel types that can count their calls and see a store's refusal
        override it; the framework's meter counts nothing.
        """
        return contextlib.nullcontext(channel_pacing.CallMeter())

    def _sync_paused(self):
        self.ensure_one()
        return bool(self.paused_until and self.paused_until > channel_pacing.now())

    def _sync_pause_text(self):
        return _(
            "The hub asked not to be called before %s UTC.",
            fields.Datetime.to_string(self.paused_until),
        )

    def _sync_start(self, operation):
        """A new run of ``operation``; refused while the store has paused the channel.

        The scheduled jobs mark their runs through the context key SCHEDULED_CONTEXT.
        """
        self.ensure_one()
        if self._sync_paused():
            self._sync_refuse_paused()
        trigger = "scheduled" if self.env.context.get(SCHEDULED_CONTEXT) else "manual"
        return (
            self.env["channel.sync.run"]
            .sudo()
            .create(
                {
                    "channel_id": self.id,
                    "operation": operation,
                    "trigger": trigger,
                    "started_at": channel_pacing.now(),
                }
            )
        )

    def _sync_refuse_paused(self):
        """Refuse to start a run while the channel is paused; a job queue may postpone it."""
        raise UserError("%s: %s" % (self.name, self._sync_pause_text()))

    @contextlib.contextmanager
    def _sync_part(self, run):
        """Meter one part of ``run``, pause the channel if it was throttled, record the part."""
        tally = SyncTally()
        with self._channel_metered() as meter:
            tally.meter = meter
            yield tally
        tally.counts["hub_calls"] += meter.calls
        tally.hub_seconds += meter.seconds
        if meter.throttle is not None:
            self._sync_throttled(meter.throttle, tally)
        run._add(tally)

    def _sync_throttled(self, throttle, tally):
        """Pause until the time the store named, else back off; the run ends with this part."""
        level = self.backoff_level
        until = throttle.retry_at
        if until is None:
            level += 1
            until = channel_pacing.now() + datetime.timedelta(
                seconds=channel_pacing.backoff_seconds(level)
            )
        self.sudo().write({"paused_until": until, "backoff_level": level})
        tally.paused = True
        tally.stop = _("paused by the hub")
        tally.message = _(
            "The hub answered %(status)s; it may be called again at %(time)s UTC.",
            status=throttle.status,
            time=fields.Datetime.to_string(until),
        )

    def _sync_finish(self, run):
        """Close ``run``; a run that reached the store and was not throttled resets the back-off."""
        run._finish()
        if run.outcome != "paused" and run.hub_calls and self.backoff_level:
            self.sudo().backoff_level = 0
        return run

    def action_view_sync_runs(self):
        self.ensure_one()
        action = self.env["ir.actions.act_window"]._for_xml_id(
            "multi_channel_sale.action_channel_sync_run"
        )
        action["domain"] = [("channel_id", "=", self.id)]
        action["context"] = {"default_channel_id": self.id}
        return action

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

    # Order import

    def action_import_orders(self):
        summary = self._import_orders(**self._import_request())
        success = not summary["error"] and not summary["failed"]
        return self._notification(_("Import Orders"), self._import_message(summary), success)

    def _import_request(self):
        self.ensure_one()
        if not (self.import_from_date or self.import_to_date):
            return {}
        request = {"filter_type": DATE_RANGE_FILTER}
        if self.import_from_date:
            request["from_date"] = self.import_from_date
        if self.import_to_date:
            request["to_date"] = self.import_to_date
        return request

    @staticmethod
    def _import_summary_start(run):
        return {
            "pages": 0,
            "imported": [],
            "skipped": [],
            "failed": [],
            "stop": "",
            "error": "",
            "run": run,
        }

    def _import_orders(self, progress=None, **request):
        """Fetch page after page and turn every new order object into a sale order.

        The run stops on a page with no orders, on a page whose orders were all
        returned earlier in this run (a store that ignores the page number), after
        import_page_cap pages, when the channel's import reports an error, or
        when the store throttles the channel; a setting that the request cannot
        be made with ends it before the first page. ``progress``, when given, is
        called with the summary after every page.
        """
        fetch, summary = self._import_run_start(request)
        kwargs = dict(request, page=1)
        seen = set()
        while not summary["stop"]:
            kwargs = self._import_page(fetch, kwargs, seen, summary)
            if progress:
                progress(summary)
        self._sync_finish(summary["run"])
        self.write(
            {
                "last_import_at": fields.Datetime.now(),
                "last_import_message": self._import_message(summary),
            }
        )
        return summary

    def _import_run_start(self, request):
        """The import operation and the empty summary of a run; a request that the
        channel's settings cannot express ends the run at once, with the reason."""
        self.ensure_one()
        self._check_core_feature()
        fetch = self._channel_operation("import")
        summary = self._import_summary_start(self._sync_start("import"))
        summary["notes"] = self._import_notes()
        try:
            self._check_import_request(request)
        except UserError as error:
            summary.update(stop=_("error"), error=error_text(error))
            summary["run"].write({"stop_reason": summary["stop"], "message": summary["error"]})
        return fetch, summary

    def _import_page_window(self, first_page, page_count, **request):
        """Pages ``first_page`` to ``first_page + page_count - 1`` of an import run.

        The same work and stop rules as ``_import_orders`` on those pages alone,
        so that several windows of one run can be imported side by side; the
        channel record is not written. The window is a run of its own in the
        sync history. Returns the summary.
        """
        fetch, summary = self._import_run_start(request)
        kwargs = dict(request, page=first_page)
        seen = set()
        while not summary["stop"]:
            if summary["pages"] >= page_count:
                summary["stop"] = _("end of the page window")
                summary["run"].stop_reason = summary["stop"]
                break
            kwargs = self._import_page(fetch, kwargs, seen, summary)
        self._sync_finish(summary["run"])
        return summary

    def _import_page(self, fetch, kwargs, seen, summary):
        """Fetch and import one page as one part of the summary's run; the next page's kwargs."""
        if summary["pages"] >= max(self.import_page_cap, 1):
            summary["stop"] = _("page cap reached")
            summary["run"].stop_reason = summary["stop"]
            return kwargs
        with self._sync_part(summary["run"]) as tally:
            next_kwargs = self._import_page_orders(fetch, kwargs, seen, summary, tally)
            tally.stop, tally.message = summary["stop"], summary["error"]
        if tally.paused:
            summary["stop"], summary["error"] = tally.stop, tally.message
        return next_kwargs

    def _import_page_orders(self, fetch, kwargs, seen, summary, tally):
        summary["pages"] += 1
        tally.counts["pages"] += 1
        try:
            orders, next_kwargs = _unpack_page(fetch("sale.order", **kwargs))
        except UserError as error:
            summary["stop"] = _("error")
            summary["error"] = self._channel_scrub(error_text(error))
            return kwargs
        if not orders:
            summary["stop"] = _("no more orders")
            return kwargs
        tally.counts["orders_fetched"] += len(orders)
        keys = [channel_order_form.store_order_id(order) for order in orders]
        if all(key and key in seen for key in keys):
            summary["stop"] = _("page returned again")
            return kwargs
        imported = self._imported_store_ids([key for key in keys if key])
        # a concurrent run may have imported an order that an earlier run could not
        self.env["channel.order.failure"]._clear_all(self, imported)
        for order, key in zip(orders, keys, strict=True):
            outcome = self._import_order(order, key, seen, imported, summary)
            tally.counts[outcome] += 1
        return next_kwargs

    def _imported_store_ids(self, keys):
        """Which of these store ids earlier runs imported: one search per page, not per order."""
        mappings = self.env["channel.order.mappings"].search(
            [("channel_id", "=", self.id), ("store_order_id", "in", keys)]
        )
        return set(mappings.mapped("store_order_id"))

    def _import_order(self, order, key, seen, imported, summary):
        """Import one order unless this run returned it already or an earlier run imported it.

        Returns the run's count field the order adds to.
        """
        if not key:
            summary["failed"].append(("", _("the order object has no store id")))
            return "orders_failed"
        if key in seen:
            summary["skipped"].append((key, _("returned twice in this run")))
            return "orders_skipped"
        seen.add(key)
        if key in imported:
            summary["skipped"].append((key, _("already imported")))
            return "orders_skipped"
        try:
            with self.env.cr.savepoint():
                sale_order = self._create_channel_order(order)
                self.env["channel.order.mappings"].create(
                    {"channel_id": self.id, "store_order_id": key, "odoo_order_id": sale_order.id}
                )
        except Exception as error:  # the savepoint undid the order; record why and go on
            reason = self._channel_scrub(error_text(error))
            _logger.info(
                "Channel %s: order %s not imported: %s", self.id, self._channel_scrub(key), reason
            )
            self.env["channel.order.failure"]._record(self, key, reason, summary["run"])
            summary["failed"].append((key, reason))
            return "orders_failed"
        self.env["channel.order.failure"]._clear(self, key)
        summary["imported"].append((key, sale_order.name))
        return "orders_imported"

    def _import_message(self, summary):
        return self._channel_scrub(self._import_summary_text(summary))

    @staticmethod
    def _import_summary_text(summary):
        lines = list(summary.get("notes", ())) + [
            _("Pages fetched: %s; stopped: %s.", summary["pages"], summary["stop"]),
            _(
                "Imported: %s, skipped: %s, failed: %s.",
                len(summary["imported"]),
                len(summary["skipped"]),
                len(summary["failed"]),
            ),
        ]
        lines += ["%s: %s" % pair for pair in summary["skipped"] + summary["failed"]]
        if summary["error"]:
            lines.append(summary["error"])
        return "\n".join(lines)

    # Order conversion; channel types extend the two *_vals methods.

    def _create_channel_order(self, order):
        channel_order_form.check_order(order)
        partner = self._channel_partner(order)
        vals = self._channel_order_vals(order, partner)
        vals["order_line"] = [
            Command.create(
                self._channel_order_line_vals(order, line, self._channel_line_product(line))
            )
            for line in order["lines"]
        ]
        sale_order = self.env["sale.order"].create(vals)
        if self.auto_confirm_orders:
            sale_order.action_confirm()
        return sale_order

    def _channel_order_vals(self, order, partner):
        """Sale order values of ``order``; channel types extend it with their own fields."""
        self._check_order_currency(order)
        vals = {
            "partner_id": partner.id,
            "client_order_ref": channel_order_form.store_order_id(order),
            "origin": self.name,
        }
        date_order = channel_order_form.order_date(order)
        if date_order:
            vals["date_order"] = date_order
        for field, value in (
            ("team_id", self.crm_team_id),
            ("payment_term_id", self.payment_term_id),
            ("pricelist_id", self.pricelist_name),
        ):
            if value:
                vals[field] = value.id
        return vals

    def _check_order_currency(self, order):
        # Prices are taken as the store sends them: in another currency they would be wrong.
        currency = order.get("currency")
        if not (currency and self.pricelist_name):
            return
        expected = self.pricelist_name.currency_id.name
        if expected and currency != expected:
            raise UserError(
                _("The order is in %s, the channel's pricelist in %s.", currency, expected)
            )

    def _channel_order_line_vals(self, order, line, product):
        """Sale order line values of ``line``; channel types extend it with their own fields."""
        vals = {
            "product_id": product.id,
            "product_uom_qty": channel_order_form.line_quantity(line),
            "price_unit": channel_order_form.line_price(line),
        }
        if line.get("name"):
            vals["name"] = line["name"]
        return vals

    def _channel_line_product(self, line):
        """The product mapped to the line's SKU here, else the one with that reference."""
        sku = channel_order_form.line_sku(line)
        if not sku:
            raise UserError(
                _("Order line %s has no SKU.", channel_order_form.line_key(line) or "?")
            )
        mapping = self.env["channel.product.mappings"].search(
            [("channel_id", "=", self.id), ("store_variant_id", "=", sku)], limit=1
        )
        if mapping:
            return mapping.product_name
        products = self.env["product.product"].search([("default_code", "=", sku)], limit=2)
        if not products:
            raise UserError(_("No product is mapped to or has the internal reference %s.", sku))
        if len(products) > 1:
            raise UserError(_("Several products have the internal reference %s.", sku))
        return products

    def _channel_partner(self, order):
        """The partner with the order's e-mail address, or a new one made from the order."""
        vals = channel_order_form.partner_values(order["partner"])
        Partner = self.env["res.partner"]
        partner = (
            Partner.search([("email", "=", vals["email"])], limit=1)
            if vals.get("email")
            else Partner
        )
        if partner:
            return partner
        country_code = order["partner"].get("country_code")
        if isinstance(country_code, str) and country_code:
            country = self.env["res.country"].search([("code", "=", country_code.upper())], limit=1)
            if country:
                vals["country_id"] = country.id
        return Partner.create(vals)

    # Stock export

    def action_export_stock(self):
        summary = self._export_stock()
        text = _(
            "Stock lines pushed: %s, failed: %s.", len(summary["pushed"]), len(summary["failed"])
        )
        if summary["run"].message:
            text = "%s\n%s" % (text, summary["run"].message)
        return self._notification(_("Export Stock"), text, not summary["failed"])

    def _export_stock(self, mappings=None):
        """Push the free quantity of each mapped product, a batch of lines per part of the run.

        A refused line is recorded on its mapping and does not stop the others; a
        batch that could not be delivered at all, or a throttle, ends the run.
        """
        self.ensure_one()
        self._check_core_feature()
        self._channel_operation("sync_quantity")
        mappings = self.product_mapping_ids if mappings is None else mappings
        summary = {"pushed": [], "failed": [], "run": self._sync_start("stock")}
        for batch in _slices(mappings, max(self.stock_batch_size, 1)):
            if self._export_stock_batch(batch, summary):
                break
        self._sync_finish(summary["run"])
        return summary

    def _export_stock_batch(self, mappings, summary):
        """Push one batch of stock lines as a part of the summary's run; True if the run ends."""
        with self._sync_part(summary["run"]) as tally:
            outcomes = self._push_stock_lines(mappings, tally)
            self._record_stock_outcomes(outcomes, summary, tally)
        return bool(tally.stop)

    def _push_stock_lines(self, mappings, tally):
        """(mapping, quantity, error text or False) for each mapping the part dealt with."""
        push = self._channel_operation("sync_quantity")
        if callable(getattr(self, "_sync_quantities_%s" % self.channel, None)):
            try:
                return self._channel_operation("_sync_quantities")(mappings)
            except UserError as error:
                tally.stop, tally.message = _("error"), error_text(error)
                return [(mapping, 0.0, tally.message) for mapping in mappings]
        outcomes = []
        for mapping in mappings:
            if tally.meter.throttle is not None:
                break
            qty = mapping.product_name.free_qty
            try:
                push(mapping, qty)
            except UserError as error:
                outcomes.append((mapping, qty, error_text(error)))
                continue
            outcomes.append((mapping, qty, False))
        return outcomes

    def _record_stock_outcomes(self, outcomes, summary, tally):
        """Note each line's outcome on its mapping, in one write per distinct outcome."""
        Mappings = self.env["channel.product.mappings"]
        pushed = [(mapping, qty) for mapping, qty, error in outcomes if not error]
        refused = [
            (mapping, self._channel_scrub(error)) for mapping, _qty, error in outcomes if error
        ]
        Mappings.browse([mapping.id for mapping, _qty in pushed]).write(
            {"last_stock_sync": fields.Datetime.now(), "stock_sync_message": False}
        )
        ids_by_message = {}
        for mapping, message in refused:
            ids_by_message.setdefault(message, []).append(mapping.id)
        for message, ids in ids_by_message.items():
            Mappings.browse(ids).write({"stock_sync_message": message})
        summary["pushed"] += pushed
        summary["failed"] += [(mapping.display_name, message) for mapping, message in refused]
        tally.counts["skus_pushed"] += len(pushed)
        tally.counts["skus_refused"] += len(refused)

    # Tracking upload

    def action_upload_tracking(self):
        summary = self._upload_tracking()
        lines = [
            _(
                "Pickings uploaded: %s, refused: %s.",
                len(summary["uploaded"]),
                len(summary["failed"]),
            )
        ]
        lines += ["%s: %s" % pair for pair in summary["failed"]]
        return self._notification(_("Upload Tracking"), "\n".join(lines), not summary["failed"])

    def _tracking_pickings(self):
        """Delivered, not yet uploaded, tracked pickings of this channel's orders."""
        orders = self.order_mapping_ids.mapped("odoo_order_id")
        pickings = self.env["stock.picking"].search(
            [("sale_id", "in", orders.ids), ("state", "=", "done")]
        )
        return pickings.filtered(
            lambda p: (
                p.picking_type_code == "outgoing"
                and p.carrier_tracking_ref
                and not p.channel_tracking_uploaded
            )
        )

    def _upload_tracking(self, pickings=None):
        """Upload the tracking of each picking in a call of its own, a group of pickings a part.

        The store's verdict on one order then decides that order alone: an
        accepted picking is marked uploaded and never sent again, a refused one
        keeps the reason and is sent again by the next run.
        """
        self.ensure_one()
        self._check_core_feature()
        upload = self._channel_operation("upload_tracking")
        pickings = self._tracking_pickings() if pickings is None else pickings
        summary = {"uploaded": [], "failed": [], "run": self._sync_start("tracking")}
        if self._check_tracking_zone(pickings, summary):
            for group in _slices(pickings, TRACKING_GROUP_SIZE):
                if self._upload_tracking_group(upload, group, summary):
                    break
        self._sync_finish(summary["run"])
        return summary

    def _check_tracking_zone(self, pickings, summary):
        """False, with every picking refused, when the channel cannot date what it sends."""
        try:
            self._channel_time_zone()
        except UserError as error:
            self._tracking_refused(pickings, error_text(error), summary)
            tally = SyncTally()
            tally.counts["orders_refused"] = len(pickings)
            tally.stop, tally.message = _("error"), error_text(error)
            summary["run"]._add(tally)
            return False
        return True

    @staticmethod
    def _tracking_refused(pickings, reason, summary):
        pickings.write({"channel_tracking_message": reason})
        summary["failed"] += [(picking.name, reason) for picking in pickings]

    def _upload_tracking_group(self, upload, pickings, summary):
        """Upload a group of pickings, a call each, as a part of the run; True if the run ends."""
        with self._sync_part(summary["run"]) as tally:
            for picking in pickings:
                if tally.meter.throttle is not None:
                    break
                try:
                    upload(picking)
                except UserError as error:
                    reason = self._channel_scrub(error_text(error))
                    self._tracking_refused(picking, reason, summary)
                    tally.counts["orders_refused"] += 1
                    tally.message = reason
                    continue
                picking.write(
                    {"channel_tracking_uploaded": True, "channel_tracking_message": False}
                )
                summary["uploaded"].append(picking.name)
                tally.counts["orders_tracked"] += 1
        return bool(tally.stop)

    # Scheduled actions: every connected channel of a type that supports them,
    # unless its store has paused it.

    @api.model
    def _cron_channels(self):
        compatible = self.get_core_feature_compatible_channels()
        channels = self.search([("state", "=", "validate")])
        ready = self.browse()
        for channel in channels.filtered(lambda c: c.channel in compatible):
            if channel._sync_paused():
                _logger.info(
                    "Channel %s: skipped, paused until %s", channel.id, channel.paused_until
                )
                continue
            ready |= channel
        return ready

    @api.model
    def _cron_import_orders(self):
        self._cron_each(lambda channel: channel._scheduled_import())

    @api.model
    def _cron_export_stock(self):
        self._cron_each(lambda channel: channel._scheduled_stock_export())

    @api.model
    def _cron_upload_tracking(self):
        self._cron_each(lambda channel: channel._scheduled_tracking_upload())

    @api.model
    def _cron_purge_sync_runs(self):
        self.env["channel.sync.run"]._purge()

    # What a scheduled job does for one channel; an add-on may hand the work elsewhere.

    def _scheduled_import(self):
        return self._import_orders(**self._import_request())

    def _scheduled_stock_export(self):
        return self._export_stock()

    def _scheduled_tracking_upload(self):
        return self._upload_tracking()

    @api.model
    def _cron_each(self, run):
        for channel in self._cron_channels():
            try:
                with self.env.cr.savepoint():
                    run(channel.with_context(**{SCHEDULED_CONTEXT: True}))
            except Exception:  # one broken channel must not stop the others
                _logger.exception("Channel %s: scheduled job failed", channel.id)
