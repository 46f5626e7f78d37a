"""The add-on side of the Velkora channel type, in one place.

What ``multi.channel.sale`` gets, and from where:

- from ``tarvo_base.setup_multi_channel_sale`` (the field entry), the settings
  fields ``velkora_order_source``, ``velkora_source``, ``velkora_api_user`` and
  ``velkora_api_key`` (settings administrators only);
- from ``tarvo_base.setup_multi_channel_sale_methods`` (the method entry), the six
  methods ``get_core_feature_compatible_channels``, ``get_channel``,
  ``connect_velkora``, ``import_velkora``, ``sync_quantity_velkora`` and
  ``upload_tracking_velkora``, the inventory methods ``_velkora_inventory_line``
  (one line of an inventory call), ``_velkora_send_inventory`` (one call and
  the judging of its reply) and ``_velkora_inventory_failure`` (the error a
  failed call raises), which the batched push calls too; and, in
  ``CHANNEL_NAMESPACE`` only, their other ``_velkora_*`` helpers (HTTP calls,
  parsing, key hiding);
- from this module: the namespace those methods run in, the batched stock push
  (``_sync_quantities_velkora``), the hub call meter of the sync runs, the guards
  of the API key, and the framework's value overrides (key hiding, import notes,
  the connector and line reference of an imported order).

The methods look their free names up in ``CHANNEL_NAMESPACE`` each time they
run. That dict is filled once, when the class is defined, and is shared by every
database and thread of the server process. The hub's address and timeout are
not stored in it: they come from the server's configuration (options
``velkora_api_url`` / ``velkora_api_timeout`` of the configuration file, else the
environment variables ``VELKORA_API_URL`` / ``VELKORA_API_TIMEOUT``) and are read
and checked at each lookup, so a bad setting fails the hub calls, with a message
naming the option, and not the loading of the registry.

``requests`` in the namespace is the add-on's own hub client,
``hub_client.HubClient``: a self-contained HTTP client (no Odoo) kept in its own
module; ``hub_calls`` holds the per-thread meters it reports each call to.
"""

import builtins
import datetime
import json
import logging
import math
import os
import sys

import pytz
import tarvo_base
from tarvo_base_hook import model_entries, remove_entries

from odoo import _, api, exceptions, models
from odoo.tools import config
from odoo.tools.translate import code_translations

from .. import hub_calls
from ..hub_client import MAX_TIMEOUT_SECONDS, HubClient

MODULE = "velkora_connector"
CHANNEL_KEY = "velkora"
API_KEY_FIELD = "velkora_api_key"
DEFAULT_API_URL = "https://api.velkora.com"
DEFAULT_API_TIMEOUT = 30
# The most lines the hub takes in one inventory call.
MAX_STOCK_LINES = 500

_logger = logging.getLogger(__name__)
# languages whose catalogue of this add-on could not be read
_UNREADABLE_LANGS = set()

# The server settings, read when an operation runs.


def _setting(option, variable):
    value = config.get(option) or os.environ.get(variable)
    return value.strip() if isinstance(value, str) else value


def api_domain_url():
    """The hub's base URL; only HTTPS, since every call carries the credentials."""
    url = _setting("velkora_api_url", "VELKORA_API_URL") or DEFAULT_API_URL
    if not str(url).startswith("https://"):
        raise ValueError(
            "velkora_api_url / VELKORA_API_URL must be an https:// URL, got %r" % (url,)
        )
    return str(url).rstrip("/")


def api_timeout():
    """Seconds a hub call may wait for the hub: more than 0, at most the client's bound (a day)."""
    value = _setting("velkora_api_timeout", "VELKORA_API_TIMEOUT")
    if value in (None, ""):
        return DEFAULT_API_TIMEOUT
    try:
        seconds = float(value)
    except (TypeError, ValueError):
        seconds = math.nan
    if not 0 < seconds <= MAX_TIMEOUT_SECONDS:
        raise ValueError(
            "velkora_api_timeout / VELKORA_API_TIMEOUT must be a positive number of seconds, "
            "at most %d, got %r" % (MAX_TIMEOUT_SECONDS, value)
        )
    return seconds


# The texts of the scripts, translated with this add-on's catalogue.


def _caller_lang(frame):
    """The language of the user running the calling method (its ``self``)."""
    env = getattr(frame.f_locals.get("self"), "env", None)
    if env is None:
        return None
    return env.lang or env.user.lang


def _code_texts(lang):
    """This add-on's code texts in ``lang``; none when its catalogue cannot be read.

    Odoo's reader fails on every call for such a file, so the failure is
    logged once per language and the language is not read again.
    """
    if lang in _UNREADABLE_LANGS:
        return {}
    try:
        return code_translations.get_python_translations(MODULE, lang)
    except Exception:  # the reader fails with whatever a malformed file raises
        _UNREADABLE_LANGS.add(lang)
        _logger.warning(
            "The %s translations of %s cannot be read; its texts stay untranslated",
            lang,
            MODULE,
            exc_info=True,
        )
        return {}


def translate(source, *args):
    """Odoo's ``_`` for code run from tarvo_base's scripts.

    Odoo's own ``_`` picks the add-on from the caller's source file, which for a
    script is "<string>"; this one always uses this add-on's translations, in the
    language of the calling method's environment. Like ``_`` it never fails on a
    lookup: a missing language or translation gives the source text.
    """
    try:
        lang = _caller_lang(sys._getframe(1))
    except Exception:  # no language found: the text stays untranslated, as with ``_``
        lang = None
    translated = _code_texts(lang).get(source, source) if lang else source
    if not args:
        return translated
    try:
        return translated % args
    except (TypeError, ValueError, KeyError):
        return source % args


# The namespace of the six methods.


class ChannelNamespace(dict):
    """The channel methods' namespace: filled once, but for the two server settings.

    ``API_DOMAIN_URL`` and ``API_TIMEOUT`` are not stored: a lookup of either
    reads and checks the server's setting then. A value stored under one of the
    names is used as it is.

    As the globals of the methods, a dict subclass is asked for every builtin
    they name (``len``, ``isinstance``, ...) before CPython looks in the
    builtins; a builtin found so is stored, so that only its first lookup
    comes here.
    """

    SETTINGS = {"API_DOMAIN_URL": api_domain_url, "API_TIMEOUT": api_timeout}

    def __missing__(self, name):
        setting = self.SETTINGS.get(name)
        if setting is not None:
            return setting()
        builtin_names = vars(builtins)
        if name not in builtin_names:
            raise KeyError(name)
        value = self[name] = builtin_names[name]
        return value


def channel_namespace(channel_class):
    """The names the channel methods look up each time they run, but the settings."""
    return {
        "__name__": channel_class.__module__,
        "cls": channel_class,
        "api": api,
        "MultiChannelSale": channel_class,
        "_": translate,
        "requests": HubClient(record=hub_calls.record),
        "json": json,
        "exceptions": exceptions,
        "pytz": pytz,
        "datetime": datetime,
        "os": os,
    }


def channel_method_entry(namespace):
    """The ``dynamic_init_method`` entry: fills ``namespace`` once, then attaches the methods."""

    def dynamic_init_method(new_class, attrs):
        if not namespace:
            namespace.update(channel_namespace(new_class))
        tarvo_base.setup_multi_channel_sale_methods(namespace)
        remove_entries(new_class)

    return dynamic_init_method


CHANNEL_NAMESPACE = ChannelNamespace()


class MultiChannelSale(models.Model):
    _inherit = "multi.channel.sale"

    dynamic_init_fields = model_entries(tarvo_base.setup_multi_channel_sale)[0]
    dynamic_init_method = channel_method_entry(CHANNEL_NAMESPACE)

    # Sync runs: the hub client's meter and the batched stock push.

    def _channel_metered(self):
        if self.channel != CHANNEL_KEY:
            return super()._channel_metered()
        return hub_calls.metered()

    @api.model
    def _stock_batch_limit_for(self, channel_type):
        if channel_type != CHANNEL_KEY:
            return super()._stock_batch_limit_for(channel_type)
        return MAX_STOCK_LINES

    def _sync_quantities_velkora(self, mappings, quantities):
        """Push ``quantities`` (one per mapping, in their order) in one inventory call.

        Returns (mapping, quantity sent, error text or False) per mapping. When
        the hub refuses the batch for what it carries, the lines are sent again
        one by one until the hub throttles the channel. A batch the hub did not
        take at all (no connection, a throttle, refused credentials, an unknown
        order source, a 5xx) raises ``ValidationError`` and nothing is sent again.
        """
        self.ensure_one()
        CHANNEL_NAMESPACE["_velkora_check_entry"](self)
        pairs = list(zip(mappings, quantities, strict=True))
        lines = [self._velkora_inventory_line(mapping, qty) for mapping, qty in pairs]
        if not self._velkora_batch_refusal(lines):
            return [(mapping, qty, False) for mapping, qty in pairs]
        outcomes = []
        for (mapping, qty), line in zip(pairs, lines, strict=True):
            if hub_calls.current_halted():
                break
            content_reason, delivery_reason = self._velkora_send_inventory([line])
            reason = content_reason or delivery_reason
            error = str(self._velkora_inventory_failure(reason).args[0]) if reason else False
            outcomes.append((mapping, qty, error))
        return outcomes

    def _velkora_batch_refusal(self, lines):
        """The hub's reason for refusing the batch for its content, else "" once it took it."""
        content_reason, delivery_reason = self._velkora_send_inventory(lines)
        if delivery_reason:
            raise self._velkora_inventory_failure(delivery_reason)
        return content_reason

    # The API key is for settings administrators only. Odoo checks a field's
    # groups when the field is read, written, searched on, ordered or grouped
    # by, but not when a record is created with it: only administrators may
    # set the key, so creating with it is checked here.

    @api.model_create_multi
    def create(self, vals_list):
        if any(API_KEY_FIELD in vals for vals in vals_list):
            self._check_api_key_access("create")
        return super().create(vals_list)

    def _check_api_key_access(self, operation):
        self.check_field_access_rights(operation, [API_KEY_FIELD])

    def _channel_scrub(self, text):
        if self.channel != CHANNEL_KEY:
            return super()._channel_scrub(text)
        return CHANNEL_NAMESPACE["_velkora_scrub"](self, text)

    def _import_notes(self):
        notes = super()._import_notes()
        if self.channel != CHANNEL_KEY or self.environment == "production":
            return notes
        path = CHANNEL_NAMESPACE["_velkora_local_path"](self.velkora_order_source or "")
        if os.path.exists(path):
            note = _(
                "This channel is not in production: its import reads the local reply file %s, "
                "not the hub.",
                path,
            )
        else:
            note = _(
                "This channel is not in production: its import looked for the local reply "
                "file %s, which does not exist, and did not ask the hub.",
                path,
            )
        return notes + [note]

    def _channel_order_vals(self, order, partner):
        vals = super()._channel_order_vals(order, partner)
        connector = self._velkora_connector(order)
        if connector:
            vals["connector_id"] = connector.id
        return vals

    def _channel_order_line_vals(self, order, line, product):
        vals = super()._channel_order_line_vals(order, line, product)
        if self.channel == CHANNEL_KEY and line.get("line_id"):
            vals["reference"] = str(line["line_id"])
        return vals

    def _velkora_connector(self, order):
        """The connector of the marketplace the order names, if there is one of that type."""
        marketplace = order.get("marketplace")
        if self.channel != CHANNEL_KEY or not isinstance(marketplace, str) or not marketplace:
            return self.env["velkora.connector"]
        return self.env["velkora.connector"].search([("connector_type", "=", marketplace)], limit=1)
