"""Namespace of add-ons: ``odoo.addons.<name>``, searched along the add-ons path."""
