"""Where is an order? What became of one store order, by its id or name, in one answer."""

from odoo import _, api, fields, models
from odoo.exceptions import AccessError

ANSWERS = [
    ("imported", "Imported"),
    ("refused", "Refused"),
    ("unknown", "Never Seen"),
    ("several", "Several Orders Match"),
]


class ChannelOrderLookup(models.TransientModel):
    _name = "channel.order.lookup"
    _description = "Find an Order"

    channel_id = fields.Many2one("multi.channel.sale", required=True, ondelete="cascade")
    query = fields.Char(
        "Order ID or Name",
        help="The store's order id or order name, exactly as the store gives it.",
    )
    state = fields.Selection(ANSWERS, "Outcome", compute="_compute_answer")
    answer = fields.Text(compute="_compute_answer")
    store_order_id = fields.Char("Store Order ID", compute="_compute_answer")
    store_order_name = fields.Char(compute="_compute_answer")
    sale_order_id = fields.Many2one("sale.order", compute="_compute_answer")
    run_id = fields.Many2one(
        "channel.sync.run",
        compute="_compute_answer",
        help="The run that imported the order, or the last run that tried to.",
    )
    moment = fields.Datetime(
        "When", compute="_compute_answer", help="When it was imported, or last tried."
    )
    reason = fields.Text("Refused Because", compute="_compute_answer")
    attempts = fields.Integer(compute="_compute_answer")
    mapping_ids = fields.Many2many(
        "channel.order.mappings", string="Imported Orders", compute="_compute_answer"
    )
    failure_ids = fields.Many2many(
        "channel.order.failure", string="Import Problems", compute="_compute_answer"
    )

    @api.depends("channel_id", "query")
    def _compute_answer(self):
        for lookup in self:
            lookup.update(lookup._answer())

    def _answer(self):
        """The values of the answer for the text searched.

        A store order that a run imported is imported, whatever import problem
        an earlier run left of it; one that only has an import problem is
        refused. Ids and names match exactly, around blanks aside, as the
        import keeps them.
        """
        text = (self.query or "").strip()
        vals = dict.fromkeys(
            ("state", "answer", "store_order_id", "store_order_name", "moment", "reason"), False
        )
        vals.update(
            attempts=0,
            sale_order_id=self.env["sale.order"],
            run_id=self.env["channel.sync.run"],
            mapping_ids=self.env["channel.order.mappings"],
            failure_ids=self.env["channel.order.failure"],
        )
        if not (text and self.channel_id):
            return vals
        channel = self.channel_id
        mappings = self.env["channel.order.mappings"]._matching(channel, text)
        imported = {channel._channel_scrub(key) for key in mappings.mapped("store_order_id")}
        failures = (
            self.env["channel.order.failure"]
            ._matching(channel, text)
            .filtered(lambda failure: failure.store_order_id not in imported)
        )
        vals.update(mapping_ids=mappings, failure_ids=failures)
        count = len(mappings) + len(failures)
        if count > 1:
            vals.update(
                state="several",
                answer=_(
                    "%(count)s store orders have the id or name %(text)s; they are listed below.",
                    count=count,
                    text=text,
                ),
            )
        elif mappings:
            vals.update(self._imported_answer(mappings))
        elif failures:
            vals.update(self._refused_answer(failures))
        else:
            vals.update(
                state="unknown",
                answer=_(
                    "No run of this channel has imported or refused an order with the id or "
                    "name %s.",
                    text,
                ),
            )
        return vals

    def _imported_answer(self, mapping):
        sale_order = mapping.odoo_order_id
        try:
            sale_order.check_access_rule("read")
        except AccessError:
            sale_order = sale_order.browse()
            sale_order_line = _("Its sale order is not one you may see.")
        else:
            sale_order_line = (
                _("Its sale order is %s.", sale_order.name)
                if sale_order
                else _("Its sale order has been deleted since.")
            )
        lines = [
            _(
                "Store order %(order)s was imported on %(when)s (UTC).",
                order=mapping.store_order_id,
                when=fields.Datetime.to_string(mapping.imported_at),
            ),
            sale_order_line,
            _("It was imported by the run %s.", mapping.run_id.display_name)
            if mapping.run_id
            else _("The run that imported it is no longer in the sync history."),
        ]
        return {
            "state": "imported",
            "answer": "\n".join(lines),
            "store_order_id": mapping.store_order_id,
            "store_order_name": mapping.store_order_name,
            "sale_order_id": sale_order,
            "run_id": mapping.run_id,
            "moment": mapping.imported_at,
        }

    def _refused_answer(self, failure):
        lines = [
            _(
                "Store order %(order)s was refused %(attempts)s time(s), last on %(when)s "
                "(UTC): %(reason)s",
                order=failure.store_order_id,
                attempts=failure.attempts,
                when=fields.Datetime.to_string(failure.last_attempt),
                reason=failure.reason,
            ),
            _("It was last tried by the run %s.", failure.run_id.display_name)
            if failure.run_id
            else _("The run that last tried it is no longer in the sync history."),
        ]
        return {
            "state": "refused",
            "answer": "\n".join(lines),
            "store_order_id": failure.store_order_id,
            "store_order_name": failure.store_order_name,
            "run_id": failure.run_id,
            "moment": failure.last_attempt,
            "reason": failure.reason,
            "attempts": failure.attempts,
        }
