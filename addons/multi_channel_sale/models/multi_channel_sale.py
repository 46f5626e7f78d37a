"""Sales channel record and the callers of a channel type's operations.

A channel type is a key (for example "shop") registered through get_channel()
and get_core_feature_compatible_channels(). Its add-on defines, on this model,
the operations named after the key:

- connect_<key>() -> (success flag, HTML message)
- import_<key>(object, **kwargs) -> (list of order objects, kwargs for the next
  page) or an empty list when there is nothing to hand over
- sync_quantity_<key>(mapping, qty)
- upload_tracking_<key>(pickings)

The import hands back order objects in the form read by _channel_order_vals()
and _channel_order_line_vals(); see channel_order_form.py of this add-on.

Every operation needs the right to change the channel, since it runs with the
channel's credentials; the scheduled jobs run as the superuser. A channel type
may extend _channel_scrub(), through which every text that can hold the
store's data passes before it is stored, shown or logged, and _import_notes(),
lines that head the message of each import run.
"""

import datetime
import logging

import pytz

from odoo import Command, _, api, fields, models
from odoo.exceptions import UserError

from .. import channel_order_form

_logger = logging.getLogger(__name__)

DATE_RANGE_FILTER = "data_range"


def _tz_selection(model):
    return [(tz, tz) for tz in pytz.all_timezones]


def _unpack_page(result):
    """Split an import hook's result into (orders, next kwargs); (None, None) ends the run."""
    if not isinstance(result, tuple):
        return None, None
    if len(result) != 2 or not isinstance(result[0], list) or not isinstance(result[1], dict):
        raise UserError(_("The channel's import returned a result of an unexpected shape."))
    return result


def _error_text(error):
    text = str(error.args[0]) if isinstance(error, UserError) and error.args else str(error)
    return text or type(error).__name__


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

    # Connection test

    def action_test_connection(self):
        success = self._test_connection()
        message = (
            _("Connected.") if success else _("The connection test failed; the channel shows why.")
        )
        return self._notification(_("Test Connection"), message, success)

    def _test_connection(self):
        result = self._channel_operation("connect")()
        if not (isinstance(result, tuple) and len(result) == 2):
            raise UserError(
                _("The channel's connection test returned a result of an unexpected shape.")
            )
        success, message = result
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

    def _import_orders(self, progress=None, **request):
        """Fetch page after page and turn every new order object into a sale order.

        The run stops on a page with no orders, on a page whose orders were all
        returned earlier in this run (a store that ignores the page number), after
        import_page_cap pages, or when the channel's import reports an error; a
        setting that the request cannot be made with ends it before the first page.
        ``progress``, when given, is called with the summary after every page.
        """
        self.ensure_one()
        self._check_core_feature()
        fetch = self._channel_operation("import")
        summary = {"pages": 0, "imported": [], "skipped": [], "failed": [], "stop": "", "error": ""}
        summary["notes"] = self._import_notes()
        try:
            self._check_import_request(request)
        except UserError as error:
            summary.update(stop=_("error"), error=_error_text(error))
        kwargs = dict(request, page=1)
        seen = set()
        while not summary["stop"]:
            kwargs = self._import_page(fetch, kwargs, seen, summary)
            if progress:
                progress(summary)
        self.write(
            {
                "last_import_at": fields.Datetime.now(),
                "last_import_message": self._import_message(summary),
            }
        )
        return summary

    def _import_page(self, fetch, kwargs, seen, summary):
        if summary["pages"] >= max(self.import_page_cap, 1):
            summary["stop"] = _("page cap reached")
            return kwargs
        summary["pages"] += 1
        try:
            orders, next_kwargs = _unpack_page(fetch("sale.order", **kwargs))
        except UserError as error:
            summary["stop"] = _("error")
            summary["error"] = self._channel_scrub(_error_text(error))
            return kwargs
        if not orders:
            summary["stop"] = _("no more orders")
            return kwargs
        keys = [channel_order_form.store_order_id(order) for order in orders]
        if all(key and key in seen for key in keys):
            summary["stop"] = _("page returned again")
            return kwargs
        imported = self._imported_store_ids([key for key in keys if key])
        # a concurrent run may have imported an order that an earlier run could not
        self.env["channel.order.failure"]._clear_all(self, imported)
        for order, key in zip(orders, keys):
            self._import_order(order, key, seen, imported, summary)
        return next_kwargs

    def _imported_store_ids(self, keys):
        """Which of these store ids earlier runs imported: one search per page, not per order."""
        mappings = self.env["channel.order.mappings"].search(
            [("channel_id", "=", self.id), ("store_order_id", "in", keys)]
        )
        return set(mappings.mapped("store_order_id"))

    def _import_order(self, order, key, seen, imported, summary):
        """Import one order unless this run returned it already or an earlier run imported it."""
        if not key:
            summary["failed"].append(("", _("the order object has no store id")))
            return
        if key in seen:
            summary["skipped"].append((key, _("returned twice in this run")))
            return
        seen.add(key)
        if key in imported:
            summary["skipped"].append((key, _("already imported")))
            return
        try:
            with self.env.cr.savepoint():
                sale_order = self._create_channel_order(order)
                self.env["channel.order.mappings"].create(
                    {"channel_id": self.id, "store_order_id": key, "odoo_order_id": sale_order.id}
                )
        except Exception as error:  # the savepoint undid the order; record why and go on
            reason = self._channel_scrub(_error_text(error))
            _logger.info(
                "Channel %s: order %s not imported: %s", self.id, self._channel_scrub(key), reason
            )
            self.env["channel.order.failure"]._record(self, key, reason)
            summary["failed"].append((key, reason))
            return
        self.env["channel.order.failure"]._clear(self, key)
        summary["imported"].append((key, sale_order.name))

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
        return self._notification(_("Export Stock"), text, not summary["failed"])

    def _export_stock(self, mappings=None):
        """Push the free quantity of each mapped product; a failing one is recorded and skipped."""
        self.ensure_one()
        self._check_core_feature()
        push = self._channel_operation("sync_quantity")
        summary = {"pushed": [], "failed": []}
        for mapping in self.product_mapping_ids if mappings is None else mappings:
            qty = mapping.product_name.free_qty
            try:
                push(mapping, qty)
            except UserError as error:
                mapping.stock_sync_message = self._channel_scrub(_error_text(error))
                summary["failed"].append((mapping.display_name, mapping.stock_sync_message))
                continue
            mapping.write({"last_stock_sync": fields.Datetime.now(), "stock_sync_message": False})
            summary["pushed"].append((mapping.display_name, qty))
        return summary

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
        """Upload the tracking of each picking in a call of its own.

        The store's verdict on one order then decides that order alone: an
        accepted picking is marked uploaded and never sent again, a refused one
        keeps the reason and is sent again by the next run.
        """
        self.ensure_one()
        self._check_core_feature()
        upload = self._channel_operation("upload_tracking")
        pickings = self._tracking_pickings() if pickings is None else pickings
        summary = {"uploaded": [], "failed": []}
        try:
            self._channel_time_zone()
        except UserError as error:
            self._tracking_refused(pickings, _error_text(error), summary)
            return summary
        for picking in pickings:
            try:
                upload(picking)
            except UserError as error:
                self._tracking_refused(picking, self._channel_scrub(_error_text(error)), summary)
                continue
            picking.write({"channel_tracking_uploaded": True, "channel_tracking_message": False})
            summary["uploaded"].append(picking.name)
        return summary

    @staticmethod
    def _tracking_refused(pickings, reason, summary):
        pickings.write({"channel_tracking_message": reason})
        summary["failed"] += [(picking.name, reason) for picking in pickings]

    # Scheduled actions: every connected channel of a type that supports them.

    @api.model
    def _cron_channels(self):
        compatible = self.get_core_feature_compatible_channels()
        return self.search([("state", "=", "validate")]).filtered(lambda c: c.channel in compatible)

    @api.model
    def _cron_import_orders(self):
        self._cron_each(lambda channel: channel._import_orders(**channel._import_request()))

    @api.model
    def _cron_export_stock(self):
        self._cron_each(lambda channel: channel._export_stock())

    @api.model
    def _cron_upload_tracking(self):
        self._cron_each(lambda channel: channel._upload_tracking())

    @api.model
    def _cron_each(self, run):
        for channel in self._cron_channels():
            try:
                with self.env.cr.savepoint():
                    run(channel)
            except Exception:  # one broken channel must not stop the others
                _logger.exception("Channel %s: scheduled job failed", channel.id)
