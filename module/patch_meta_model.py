_old_new = MetaModel.__new__


def _new(cls, name, bases, attrs):
    if attrs.get("dynamic_init_fields", None) is not None:
        attrs["dynamic_init_fields"](attrs)
    new_class = _old_new(cls, name, bases, attrs)
    if attrs.get("dynamic_init_method", None) is not None:
        attrs["dynamic_init_method"](new_class, attrs)
    return new_class


MetaModel.__new__ = _new
