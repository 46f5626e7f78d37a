import base64
import mimetypes

from odoo import api, fields, models


class IrAttachment(models.Model):
    """Files stored with the record they belong to (``res_model``, ``res_id``)."""

    _name = "ir.attachment"
    _description = "Attachment"
    _order = "id desc"

    name = fields.Char(string="Name", required=True)
    description = fields.Text()
    res_name = fields.Char(string="Resource Name", compute="_compute_res_name")
    res_model = fields.Char(string="Resource Model")
    res_field = fields.Char(string="Resource Field")
    res_id = fields.Integer(string="Resource ID")
    company_id = fields.Many2one(
        "res.company", string="Company", default=lambda self: self.env.company
    )
    type = fields.Selection(
        [("url", "URL"), ("binary", "File")], string="Type", required=True, default="binary"
    )
    url = fields.Char(string="Url", index=True, size=1024)
    public = fields.Boolean(string="Is public document")
    access_token = fields.Char()
    datas = fields.Binary(string="File Content (base64)")
    raw = fields.Binary(string="File Content (raw)", compute="_compute_raw", inverse="_inverse_raw")
    mimetype = fields.Char(string="Mime Type")
    file_size = fields.Integer(compute="_compute_file_size", store=True)

    @api.depends("res_model", "res_id")
    def _compute_res_name(self):
        for attachment in self:
            record = (
                attachment.res_model
                and attachment.res_id
                and self.env[attachment.res_model].browse(attachment.res_id)
            )
            attachment.res_name = record.display_name if record and record.exists() else False

    @api.depends("datas")
    def _compute_raw(self):
        for attachment in self:
            attachment.raw = base64.b64decode(attachment.datas) if attachment.datas else False

    def _inverse_raw(self):
        for attachment in self:
            raw = attachment.raw
            attachment.datas = base64.b64encode(raw) if raw else False

    @api.depends("datas")
    def _compute_file_size(self):
        for attachment in self:
            attachment.file_size = (
                len(base64.b64decode(attachment.datas)) if attachment.datas else 0
            )

    @api.model_create_multi
    def create(self, vals_list):
        for vals in vals_list:
            if not vals.get("mimetype") and vals.get("name"):
                vals["mimetype"] = (
                    mimetypes.guess_type(vals["name"])[0] or "application/octet-stream"
                )
        return super().create(vals_list)
