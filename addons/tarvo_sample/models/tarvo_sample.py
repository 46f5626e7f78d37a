import tarvo_base
from tarvo_base_hook import remove_entries

from odoo import api, fields, models


def _init_fields(attrs):
    tarvo_base.setup_demo_fields({"attrs": attrs, "models": models, "fields": fields, "api": api})


def _init_methods(new_class, attrs):
    tarvo_base.setup_demo_methods(
        {"attrs": attrs, "models": models, "fields": fields, "api": api, "cls": new_class}
    )
    remove_entries(new_class)


class TarvoSample(models.Model):
    _name = "tarvo.sample"
    _description = "Tarvo Sample"

    dynamic_init_fields = _init_fields
    dynamic_init_method = _init_methods
