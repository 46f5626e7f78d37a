import tarvo_base

from odoo import models

from ..dynamic_init import model_entries


class VelkoraConnector(models.Model):
    _name = "velkora.connector"
    _description = "Velkora Connector"
    _rec_name = "connector_name"
    _order = "connector_name, id"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_velkora_connecter)
