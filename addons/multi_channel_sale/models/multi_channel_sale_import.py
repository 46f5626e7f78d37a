"""Order import: page after page of the channel type's order objects into sale orders."""

import datetime
import logging

import pytz

from odoo import Command, _, api, fields, models
from odoo.exceptions import UserError
from odoo.tools import escape_psql

from .. import channel_order_form
from ..channel_contention import ConcurrentCommit, advisory_xact_lock, is_contention
from .multi_channel_sale import DATE_RANGE_FILTER, error_text
from .multi_channel_sale_company import shared_or_of

_logger = logging.getLogger(__name__)
# The settings that make the store's list of orders an import pages through.
LIST_FIELDS = ("api_record_limit", "import_from_date", "import_to_date", "environment")


def _page_number(kwargs):
    """The page that ``kwargs`` ask for, 1 when they name none that can be asked for."""
    page = kwargs.get("page", 1)
    return page if isinstance(page, int) and not isinstance(page, bool) and page >= 1 else 1


def _unpack_page(result):
    """Split an import hook's result into (orders, next kwargs); (None, None) ends the run."""
    if not isinstance(result, tuple):
        return None, None
    if len(result) != 2 or not isinstance(result[0], list) or not isinstance(result[1], dict):
        raise UserError(_("The channel's import returned a result of an unexpected shape."))
    return result


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    def write(self, vals):
        # Another page size or date range makes another list: its pages count from 1 again.
        if "import_next_page" not in vals and any(name in vals for name in LIST_FIELDS):
            vals = dict(vals, import_next_page=1)
        return super().write(vals)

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
                        "%(field)s %(value)s is out of the range of dates that %(zone_field)s "
                        "%(zone)s can express.",
                        field=self._fields[field].string,
                        value=request[key],
                        zone_field=self._fields["wk_time_zone"].string,
                        zone=self.wk_time_zone,
                    )
                ) from None

    # Order import

    def action_find_order(self):
        """Open "Find an Order": what became of one store order, by its id or name."""
        self.ensure_one()
        return {
            "type": "ir.actions.act_window",
            "name": _("Find an Order"),
            "res_model": "channel.order.lookup",
            "view_mode": "form",
            "target": "new",
            "context": {"default_channel_id": self.id},
        }

    def action_import_orders(self):
        with self._sync_recorded("import"):
            summary = self._import_orders(**self._import_request())
        success = not summary["error"] and not summary["failed"]
        return self._notification(
            _("Import Orders"), self._import_message(summary), success, warning=summary["capped"]
        )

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
            "deferred": [],
            "stop": "",
            "error": "",
            "capped": False,
            "end_of_list": False,
            "next_page": 1,
            "resume_page": None,
            "run": run,
        }

    def _import_orders(self, progress=None, **request):
        """Fetch page after page and turn every new order object into a sale order.

        The run starts at the channel's ``import_next_page`` and stops on a page
        with no orders, on a page whose orders were all returned earlier in this
        run (a store that ignores the page number), after import_page_cap pages,
        when the channel's import reports an error, or when the store throttles
        the channel; a setting that the request cannot be made with ends it
        before the first page. The channel keeps where the next run starts.
        ``progress``, when given, is called with the summary after every page.
        """
        self.ensure_one()
        summary = self._import_pages(max(self.import_next_page, 1), progress=progress, **request)
        self.write(
            {
                "last_import_at": fields.Datetime.now(),
                "last_import_message": self._import_message(summary),
                "import_next_page": summary["next_page"],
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

    def _import_page_window(self, first_page, page_count, ends_run=False, **request):
        """Pages ``first_page`` to ``first_page + page_count - 1`` of an import run.

        The same work and stop rules as ``_import_orders`` on those pages alone,
        so that several windows of one run can be imported side by side; the
        channel record is not written. The window is a run of its own in the
        sync history; the window that ``ends_run`` stops at the page cap.
        Returns the summary.
        """
        return self._import_pages(first_page, page_count, ends_run=ends_run, **request)

    def _import_pages(self, first_page, page_count=None, ends_run=True, progress=None, **request):
        """The import loop: one run from ``first_page``, at most ``page_count`` pages
        (None: up to the page cap); the summary of the run, with the page where the
        next run starts under ``next_page``."""
        fetch, summary = self._import_run_start(request)
        kwargs = dict(request, page=first_page)
        seen = set()
        while not summary["stop"]:
            kwargs = self._import_page(fetch, kwargs, seen, summary, page_count, ends_run)
            if progress:
                progress(summary)
        next_page = 1 if summary["end_of_list"] else _page_number(kwargs)
        summary["next_page"] = min(next_page, summary["resume_page"] or next_page)
        self._sync_finish(summary["run"])
        return summary

    def _import_page(self, fetch, kwargs, seen, summary, page_count=None, ends_run=True):
        """Fetch and import one page as one part of the summary's run; the next page's kwargs.

        Before the page, the run ends once it has fetched ``page_count`` pages (the
        end of its window) or the channel's page cap.
        """
        if self._import_limit_reached(summary, page_count, ends_run):
            return kwargs
        if self._sync_over_budget(summary["run"]):
            summary["stop"] = summary["run"].stop_reason
            return kwargs
        with self._sync_part(summary["run"]) as tally:
            next_kwargs = self._import_page_orders(fetch, kwargs, seen, summary, tally)
            tally.stop, tally.message = summary["stop"], summary["error"]
        if tally.paused:
            # the store refused the page: the next run asks for it again
            summary["stop"], summary["error"] = tally.stop, tally.message
            summary["end_of_list"] = False
        return next_kwargs

    def _import_limit_reached(self, summary, page_count, ends_run):
        """Whether the run ends before its next page: at the end of its window, or at
        the page cap, which leaves the rest of the store's list to the next run."""
        window_full = page_count is not None and summary["pages"] >= page_count
        if summary["pages"] >= max(self.import_page_cap, 1) or (window_full and ends_run):
            summary.update(stop=_("page cap reached"), capped=True)
            summary["run"].write({"stop_reason": summary["stop"], "outcome": "capped"})
        elif window_full:
            summary["stop"] = _("end of the page window")
            summary["run"].stop_reason = summary["stop"]
        return bool(summary["stop"])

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
            summary.update(stop=_("no more orders"), end_of_list=True)
            return kwargs
        tally.counts["orders_fetched"] += len(orders)
        keys = [channel_order_form.store_order_id(order) for order in orders]
        if all(key and key in seen for key in keys):
            summary.update(stop=_("page returned again"), end_of_list=True)
            return kwargs
        imported = self._imported_store_ids([key for key in keys if key])
        # a concurrent run may have imported an order that an earlier run could not
        self.env["channel.order.failure"]._clear_all(self, imported)
        new_orders = []
        for order, key in zip(orders, keys, strict=True):
            outcome = self._import_order_screen(order, key, seen, imported, summary)
            if outcome:
                tally.counts[outcome] += 1
            else:
                new_orders.append((order, key))
        for outcome in self._import_new_orders(new_orders, summary):
            tally.counts[outcome] += 1
        if tally.counts["orders_deferred"] and summary["resume_page"] is None:
            summary["resume_page"] = _page_number(kwargs)
        return next_kwargs

    def _imported_store_ids(self, keys):
        """Which of these store ids earlier runs imported: one search per page, not per order."""
        mappings = self.env["channel.order.mappings"].search(
            [("channel_id", "=", self.id), ("store_order_id", "in", keys)]
        )
        return set(mappings.mapped("store_order_id"))

    def _import_order_screen(self, order, key, seen, imported, summary):
        """The run's count field of an order this run returned already, an earlier run
        imported, or that has no store id; None for an order to import."""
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
        return None

    def _import_new_orders(self, entries, summary):
        """Import the (order, store id) pairs of a page; the run's count field of each.

        The well-formed orders are created in one batch and confirmed together,
        under one savepoint. When the batch fails, every order is imported under
        a savepoint of its own, so that a bad one fails alone with its reason.
        An order that met contention is tried once more after the rest of the
        page; contention again leaves it to the next run.
        """
        batch = [entry for entry in entries if channel_order_form.is_well_formed(entry[0])]
        outcomes = []
        if len(batch) > 1 and self._import_batch(batch, summary):
            outcomes += ["orders_imported"] * len(batch)
            batched = {key for _order, key in batch}
            entries = [entry for entry in entries if entry[1] not in batched]
        contended = []
        for order, key in entries:
            outcomes.append(self._import_one_order(order, key, summary, contended))
        for order, key in contended:
            outcomes.append(self._import_one_order(order, key, summary))
        return outcomes

    def _import_batch(self, entries, summary):
        """Create the sale orders and mappings of all the entries under one savepoint;
        False, with nothing of them kept, when any of it fails."""
        try:
            with self.env.cr.savepoint():
                sale_orders = self._create_channel_orders([order for order, _key in entries])
                self.env["channel.order.mappings"].create(
                    [
                        self._import_mapping_vals(order, key, sale, summary)
                        for (order, key), sale in zip(entries, sale_orders, strict=True)
                    ]
                )
        except Exception as error:  # the savepoint undid the batch; its orders go one by one
            if is_contention(error):
                self._import_contention(error, summary)
            _logger.info(
                "Channel %s: a batch of %s orders failed, imported one by one: %s",
                self.id,
                len(entries),
                self._channel_scrub(error_text(error)),
            )
            return False
        self.env["channel.order.failure"]._clear_all(self, [key for _order, key in entries])
        summary["imported"] += [
            (key, sale.name) for (_order, key), sale in zip(entries, sale_orders, strict=True)
        ]
        return True

    def _import_mapping_vals(self, order, key, sale_order, summary):
        """The mapping of ``order``, imported as ``sale_order`` by the summary's run."""
        return {
            "channel_id": self.id,
            "store_order_id": key,
            "store_order_name": channel_order_form.store_order_name(order),
            "odoo_order_id": sale_order.id,
            "run_id": summary["run"].id,
        }

    def _import_one_order(self, order, key, summary, contended=None):
        """Import one order under a savepoint of its own; the run's count field it adds to.

        An order that met contention is added to ``contended``, to be tried again;
        without that list (the second try) it is left to the next run.
        """
        try:
            with self.env.cr.savepoint():
                sale_order = self._create_channel_order(order)
                self.env["channel.order.mappings"].create(
                    self._import_mapping_vals(order, key, sale_order, summary)
                )
        except Exception as error:  # the savepoint undid the order; record why and go on
            if is_contention(error):
                return self._import_contended(order, key, error, summary, contended)
            reason = self._channel_scrub(error_text(error))
            _logger.info(
                "Channel %s: order %s not imported: %s", self.id, self._channel_scrub(key), reason
            )
            self.env["channel.order.failure"]._record(
                self, key, reason, summary["run"], channel_order_form.store_order_name(order)
            )
            summary["failed"].append((key, reason))
            return "orders_failed"
        self.env["channel.order.failure"]._clear(self, key)
        summary["imported"].append((key, sale_order.name))
        return "orders_imported"

    def _import_contended(self, order, key, error, summary, contended):
        self._import_contention(error, summary)
        _logger.info(
            "Channel %s: order %s met a concurrent transaction: %s",
            self.id,
            self._channel_scrub(key),
            error_text(error),
        )
        if contended is not None:
            contended.append((order, key))
            return "orders_retried"
        summary["deferred"].append(
            (key, _("another transaction was changing the same records; the next run tries again"))
        )
        return "orders_deferred"

    def _import_contention(self, error, summary):
        """Called when another transaction's work on the same rows (a serialization
        failure, a deadlock, a lock not available) stopped orders being created or
        confirmed. The run tries them again after the rest of the page; a job queue
        may rather retry its whole job, raising here."""

    def _import_message(self, summary):
        return self._channel_scrub(self._import_summary_text(summary))

    def _import_summary_text(self, summary):
        lines = list(summary.get("notes", ())) + [
            _(
                "Pages fetched: %(pages)s; stopped: %(stop)s.",
                pages=summary["pages"],
                stop=summary["stop"],
            ),
        ]
        if summary["capped"]:
            lines.append(
                _(
                    "The page cap ended the run; the next run goes on from page %s.",
                    summary["next_page"],
                )
            )
        lines += [
            _(
                "Imported: %(imported)s, skipped: %(skipped)s, failed: %(failed)s.",
                imported=len(summary["imported"]),
                skipped=len(summary["skipped"]),
                failed=len(summary["failed"]),
            ),
        ]
        if summary["run"].orders_retried or summary["deferred"]:
            lines.append(
                _(
                    "Tried again after meeting a concurrent transaction: %(retried)s; left for "
                    "the next run: %(deferred)s.",
                    retried=summary["run"].orders_retried,
                    deferred=len(summary["deferred"]),
                )
            )
        lines += self._examples_text(summary["failed"] + summary["deferred"] + summary["skipped"])
        if summary["error"]:
            lines.append(summary["error"])
        return "\n".join(lines)

    # Order conversion; channel types extend the two *_vals methods.

    def _create_channel_order(self, order):
        return self._create_channel_orders([order])

    def _create_channel_orders(self, orders):
        """The sale orders of ``orders``, made by one create and confirmed together."""
        # in the channel company, as the orders' defaults and computed values are taken
        channel = self.with_company(self.company_id)
        sale_orders = channel.env["sale.order"].create(
            [channel._channel_sale_order_vals(order) for order in orders]
        )
        if self.auto_confirm_orders:
            sale_orders.action_confirm()
        return sale_orders

    def _channel_sale_order_vals(self, order):
        """The values of the sale order of ``order``, its partner found or made."""
        channel_order_form.check_order(order)
        partner = self._channel_partner(order)
        vals = self._channel_order_vals(order, partner)
        vals["order_line"] = [
            Command.create(
                self._channel_order_line_vals(order, line, self._channel_line_product(line))
            )
            for line in order["lines"]
        ]
        return vals

    def _channel_order_vals(self, order, partner):
        """Sale order values of ``order``; channel types extend it with their own fields."""
        self._check_order_currency(order)
        vals = {
            "partner_id": partner.id,
            "client_order_ref": channel_order_form.store_order_id(order),
            "origin": self.name,
            "company_id": self.company_id.id,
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
                _(
                    "The order is in %(currency)s, the channel's pricelist in %(expected)s.",
                    currency=currency,
                    expected=expected,
                )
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
        """The product mapped to the line's SKU here, else the one with that reference
        among the products shared by all companies or of the channel's."""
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
        products = self.env["product.product"].search(
            [("default_code", "=", sku)] + shared_or_of(self.company_id), limit=2
        )
        if not products:
            raise UserError(_("No product is mapped to or has the internal reference %s.", sku))
        if len(products) > 1:
            raise UserError(_("Several products have the internal reference %s.", sku))
        return products

    def _channel_partner(self, order):
        """The partner with the order's e-mail address, or a new one made from the order.

        Customers are told apart by their e-mail address, trimmed and lower-cased,
        among the partners shared by all companies or of the channel's; an order
        without one gets a partner of its own, shared, as Odoo makes partners.
        """
        vals = channel_order_form.partner_values(order["partner"])
        email = channel_order_form.email_key(order["partner"])
        partner = self._channel_customer(email) if email else self.env["res.partner"]
        if partner:
            return partner
        country_code = order["partner"].get("country_code")
        if isinstance(country_code, str) and country_code:
            country = self.env["res.country"].search([("code", "=", country_code.upper())], limit=1)
            if country:
                vals["country_id"] = country.id
        return self.env["res.partner"].create(vals)

    def _channel_customer(self, email):
        """The partner of the e-mail key ``email``, or none: then this transaction makes it.

        A customer not found takes a lock on the address until the transaction
        ends, so that of two imports of the same new customer the second waits
        for the first; a known one takes none, so that imports of orders of the
        same customers never wait for each other, nor deadlock. Once it has the
        lock, a partner that the first committed after this transaction's
        snapshot is invisible here: a look-up in a fresh transaction finds it,
        and the order meets contention (tried again, with a fresh snapshot, by
        the next run or job) instead of making it twice.
        """
        domain = [("email", "=ilike", escape_psql(email))] + shared_or_of(self.company_id)
        partner = self.env["res.partner"].search(domain, limit=1)
        if partner:
            return partner
        advisory_xact_lock(self.env.cr, "multi_channel_sale:customer:%s" % email)
        with self.env.registry.cursor() as cr:
            env = api.Environment(cr, self.env.uid, self.env.context, su=self.env.su)
            committed = bool(env["res.partner"].search(domain, limit=1))
        if committed:
            raise ConcurrentCommit(_("Another transaction has just made the customer %s.", email))
        return partner
