"""Velkora connectors: the marketplaces that the hub fronts.

From ``tarvo_base.setup_velkora_connecter`` (so spelled): the fields
``connector_name``, ``connector_type`` (the marketplace), ``description``,
``authenticated``, ``auth_message`` and ``partner_id``. The add-on adds the model
itself (name, description, record name, order); no methods.
"""

import tarvo_base
from tarvo_base_hook import model_entries

from odoo import models


class VelkoraConnector(models.Model):
    _name = "velkora.connector"
    _description = "Velkora Connector"
    _rec_name = "connector_name"
    _order = "connector_name, id"

    dynamic_init_fields, dynamic_init_method = model_entries(tarvo_base.setup_velkora_connecter)
