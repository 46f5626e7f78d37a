import datetime

from odoo import api, fields, models


class IrSequence(models.Model):
    """Numbering of records: prefix, zero-padded counter, suffix."""

    _name = "ir.sequence"
    _description = "Sequence"
    _order = "name"

    name = fields.Char(required=True)
    code = fields.Char(string="Sequence Code")
    implementation = fields.Selection(
        [("standard", "Standard"), ("no_gap", "No gap")], required=True, default="standard"
    )
    active = fields.Boolean(default=True)
    prefix = fields.Char()
    suffix = fields.Char()
    number_next = fields.Integer(string="Next Number", required=True, default=1)
    number_increment = fields.Integer(string="Step", required=True, default=1)
    padding = fields.Integer(string="Sequence Size", required=True, default=0)
    company_id = fields.Many2one("res.company", string="Company")
    use_date_range = fields.Boolean()

    def _interpolate(self, text, when):
        if not text:
            return ""
        names = {
            "year": when.strftime("%Y"),
            "month": when.strftime("%m"),
            "day": when.strftime("%d"),
            "y": when.strftime("%y"),
            "doy": when.strftime("%j"),
            "woy": when.strftime("%W"),
            "weekday": when.strftime("%w"),
            "h24": when.strftime("%H"),
            "h12": when.strftime("%I"),
            "min": when.strftime("%M"),
            "sec": when.strftime("%S"),
        }
        return text % {key: names.get(key, "") for key in names} if "%(" in text else text

    def _next(self, sequence_date=None):
        self.ensure_one()
        number = self.number_next
        self.sudo().write({"number_next": number + self.number_increment})
        when = (
            fields.Datetime.to_datetime(sequence_date)
            if sequence_date
            else datetime.datetime.utcnow()
        )
        return "%s%s%s" % (
            self._interpolate(self.prefix, when),
            "%0*d" % (self.padding, number),
            self._interpolate(self.suffix, when),
        )

    def next_by_id(self, sequence_date=None):
        self.check_access_rights("read")
        return self._next(sequence_date)

    @api.model
    def next_by_code(self, sequence_code, sequence_date=None):
        """The next number of the sequence of that code (the current company's first), or False."""
        company_ids = self.env.companies.ids + [False]
        sequences = self.sudo().search(
            [("code", "=", sequence_code), ("company_id", "in", company_ids)]
        )
        if not sequences:
            return False
        preferred = (
            sequences.filtered(lambda seq: seq.company_id.id == self.env.company.id) or sequences
        )
        return preferred[0]._next(sequence_date)
