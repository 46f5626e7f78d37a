"""Velkora connector records and product dimensions, defined through tarvo_base.

tarvo_base is compiled for CPython 3.11 only, so the add-on refuses any other
interpreter with a clear message before importing it. tarvo_base's hook is on
Odoo's model metaclass before the first model class below is defined: installed
here, or already by another add-on that uses it, since a process keeps one.
"""

import sys

if sys.version_info[:2] != (3, 11):
    raise ImportError(
        "velkora_connector needs a Python 3.11 Odoo server: its models come from "
        "tarvo_base, which is built for CPython 3.11 only (this server runs Python %s)."
        % sys.version.split()[0]
    )

import tarvo_base_hook  # noqa: E402
from odoo.models import MetaModel  # noqa: E402

tarvo_base_hook.install_hook(MetaModel)

from . import models  # noqa: E402
