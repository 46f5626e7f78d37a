"""The Odoo add-ons' side of tarvo_base's hook on the model metaclass.

An add-on whose models take their fields and methods from tarvo_base calls ``install_hook``
before it defines its first model class, and binds each class body's ``dynamic_init_fields`` and
``dynamic_init_method`` entries to functions that call the module's field and method functions
(``model_entries`` makes that pair for the usual namespaces). The hook calls the field entry with
the class namespace before the class is built, and the method entry with the new class after.
"""

import threading

import tarvo_base
from odoo import api, fields

ENTRY_NAMES = ("dynamic_init_fields", "dynamic_init_method")

_hooked_metaclasses = set()
_install_lock = threading.Lock()


def install_hook(meta_model):
    """Install tarvo_base's hook on ``meta_model`` unless this process has already done so.

    Every add-on that uses the hook asks for it, so that it is in place whichever of them Odoo
    loads first; ``tarvo_base.patch_meta_model`` wraps the metaclass again at each call, which
    would run each class's entries once per add-on. Registries of several databases may load on
    different threads, hence the check and the installation under one lock.
    """
    with _install_lock:
        if meta_model not in _hooked_metaclasses:
            tarvo_base.patch_meta_model({"MetaModel": meta_model})
            _hooked_metaclasses.add(meta_model)


def model_entries(setup_fields=None, setup_methods=None, method_names=None):
    """Return the ``(dynamic_init_fields, dynamic_init_method)`` pair of one model class.

    ``setup_fields`` is a field function of tarvo_base, run with ``fields`` and the
    class namespace ``attrs``; ``setup_methods`` a method function, run with ``cls``,
    ``api``, the extra ``method_names`` and ``__name__`` (the class's module, which
    the functions defined by the script then carry as ``__module__``). Each call
    makes namespaces of its own: the methods a script attaches look their free
    names (``cls`` among them) up there every time they run, so no two classes may
    share one. A class without fields gets None as its field entry, which the hook
    skips.
    """
    field_namespace = {"fields": fields}
    method_namespace = {}

    def dynamic_init_fields(attrs):
        field_namespace["attrs"] = attrs
        setup_fields(field_namespace)

    def dynamic_init_method(new_class, attrs):
        if setup_methods is not None:
            method_namespace.update(cls=new_class, api=api, **(method_names or {}))
            method_namespace["__name__"] = new_class.__module__
            setup_methods(method_namespace)
        remove_entries(new_class)

    return (dynamic_init_fields if setup_fields is not None else None), dynamic_init_method


def remove_entries(model_class):
    """Delete the two entries from a built class.

    Any public method of a model can be called remotely by a user with access to
    it, and these entries would write into the record they are called on. The
    hook has read both from the class namespace before it calls the method entry,
    so they are no longer needed. With the hook installed more than once on a
    metaclass the method entry runs once per installation and finds them already
    gone.
    """
    for name in ENTRY_NAMES:
        if name in vars(model_class):
            delattr(model_class, name)
