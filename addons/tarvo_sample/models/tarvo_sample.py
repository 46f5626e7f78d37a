import tarvo_base

from odoo import api, fields, models


def _init_fields(attrs):
    tarvo_base.setup_demo_fields({"attrs": attrs, "models": models, "fields": fields, "api": api})


def _init_methods(new_class, attrs):
    tarvo_base.setup_demo_methods(
        {"attrs": attrs, "models": models, "fields": fields, "api": api, "cls": new_class}
    )
    # Public names of a model can be called remotely; the hook has read both
    # entries by now, and with the hook installed twice this runs twice.
    for name in ("dynamic_init_fields", "dynamic_init_method"):
        if name in vars(new_class):
            delattr(new_class, name)


class TarvoSample(models.Model):
    _name = "tarvo.sample"
    _description = "Tarvo Sample"

    dynamic_init_fields = _init_fields
    dynamic_init_method = _init_methods
