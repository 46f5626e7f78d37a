"""The texts that tarvo_base's channel scripts translate, named for Odoo's catalogue export.

The scripts run from the compiled module, where ``odoo-bin --i18n-export`` cannot read them; the
add-on translates their texts with its own catalogue (``translate`` in
``models/multi_channel_sale.py``). Naming them here puts them into ``i18n/velkora_connector.pot``
when Odoo exports it. Nothing imports this file; tests/test_addon_translations.py checks that it
names exactly the scripts' texts.
"""

from odoo import _lt

SCRIPT_TEXTS = (
    _lt("<br/>  Please enter a valid API Key."),
    _lt("<br/>  Please enter a valid API User."),
    _lt("<br/>  Please enter a valid Channel Payment Term."),
    _lt("<br/>  Please enter a valid Channel Sales Team."),
    _lt("<br/>  Please enter a valid Channel Time Zone."),
    _lt("<br/>  Please enter a valid Order Source."),
    _lt("<br/>  Please enter a valid Pricelist."),
    _lt("<br/>Connect to the server successfully."),
    _lt("<br/>Failed to connect to server. %s"),
    _lt("<h2> Test Connection:</h2>"),
    _lt("Import sale orders failed."),
    _lt("Please enter a valid Tracking Reference."),
    _lt("The API user or key holds a character that basic authentication cannot send."),
    _lt("The channel has no order source."),
    _lt("The hub reported a failure without giving a reason."),
    # as the script formats it, with its two values in order
    _lt("The hub sent %s orders for a page of at most %s."),  # pylint: disable=translation-positional-used
    _lt("The hub's reply does not have the expected form."),
    _lt('The order source cannot be "." or "..".'),
    _lt("The order source is not a plain file name."),
    _lt("Update inventory failed"),
    _lt("Update sales order status failed"),
)
