"""The wrapper that patch_meta_model installs on a model metaclass's __new__.

An installation cannot be undone, so every test installs it on a metaclass made for that test.
"""

import types

import pytest
import tarvo_base


class Log(list):
    """The calls of one test, in the order they happened."""


def make_metaclass(log, fail=None):
    """A throwaway metaclass that logs each build; it accepts keyword arguments of its own."""

    class Meta(type):
        def __new__(meta, name, bases, attrs, **kwargs):
            log.append(("build", name, attrs))
            if fail is not None:
                raise fail
            return super().__new__(meta, name, bases, attrs)

        def __init__(cls, name, bases, attrs, **kwargs):
            super().__init__(name, bases, attrs)

    return Meta


def install(meta):
    assert tarvo_base.patch_meta_model({"MetaModel": meta}) is None


def field_entry(log):
    def dynamic_init_fields(attrs):
        log.append(("fields", attrs))

    return dynamic_init_fields


def method_entry(log):
    def dynamic_init_method(new_class, attrs):
        log.append(("method", new_class, attrs))

    return dynamic_init_method


def kinds(log):
    return [entry[0] for entry in log]


@pytest.fixture
def log():
    return Log()


@pytest.fixture
def meta(log):
    return make_metaclass(log)


def test_entries_have_no_effect_before_installation(log, meta):
    class Model(metaclass=meta):
        dynamic_init_fields = field_entry(log)
        dynamic_init_method = method_entry(log)

    assert kinds(log) == ["build"]


def test_wrapper_is_a_plain_four_parameter_function(meta):
    previous = meta.__new__
    install(meta)
    wrapper = vars(meta)["__new__"]
    assert type(wrapper) is type(install)
    assert wrapper.__code__.co_varnames[: wrapper.__code__.co_argcount] == (
        "cls",
        "name",
        "bases",
        "attrs",
    )
    assert wrapper.__globals__["_old_new"] is previous


def test_class_without_entries_is_what_the_previous_new_makes(log, meta):
    install(meta)
    calls = []
    previous = vars(meta)["__new__"].__globals__["_old_new"]

    def spy(cls, name, bases, attrs):
        calls.append((cls, name, bases, attrs))
        return previous(cls, name, bases, attrs)

    vars(meta)["__new__"].__globals__["_old_new"] = spy

    class Base:
        pass

    class Model(Base, metaclass=meta):
        x = 1

    [(cls, name, bases, attrs)] = calls
    assert (cls, name, bases) == (meta, "Model", (Base,))
    assert log[0][2] is attrs and attrs["x"] == 1
    assert kinds(log) == ["build"]
    assert type(Model) is meta and Model.x == 1


def test_entries_run_around_the_build_on_the_same_attrs(log, meta):
    install(meta)

    class Model(metaclass=meta):
        def dynamic_init_fields(attrs):
            log.append(("fields", attrs))
            attrs["added"] = "by the field entry"

        dynamic_init_method = method_entry(log)

    assert kinds(log) == ["fields", "build", "method"]
    attrs = log[0][1]
    assert log[1][2] is attrs and log[2][2] is attrs
    assert log[2][1] is Model
    assert Model.added == "by the field entry"
    assert {"dynamic_init_fields", "dynamic_init_method"} <= set(attrs)


@pytest.mark.parametrize("entry", ["dynamic_init_fields", "dynamic_init_method"])
def test_entry_bound_to_none_is_skipped(log, meta, entry):
    install(meta)
    namespace = {entry: None}
    meta("Model", (), namespace)
    assert kinds(log) == ["build"]


@pytest.mark.parametrize("value", [False, 0, "text"])
def test_non_callable_field_entry_stops_the_class_before_it_is_built(log, meta, value):
    install(meta)
    with pytest.raises(TypeError, match="not callable"):
        meta("Model", (), {"dynamic_init_fields": value})
    assert log == []


@pytest.mark.parametrize("value", [False, 0])
def test_non_callable_method_entry_fails_after_the_build(log, meta, value):
    install(meta)
    with pytest.raises(TypeError, match="not callable"):
        meta("Model", (), {"dynamic_init_method": value})
    assert kinds(log) == ["build"]


def test_inherited_entries_are_not_called(log, meta):
    install(meta)

    class Base(metaclass=meta):
        dynamic_init_fields = field_entry(log)
        dynamic_init_method = method_entry(log)

    log.clear()

    class Child(Base):
        pass

    assert kinds(log) == ["build"]
    assert Child.dynamic_init_fields is Base.dynamic_init_fields


def test_derived_metaclass_without_own_new_goes_through_the_wrapper(log, meta):
    install(meta)
    derived = type("Derived", (meta,), {})

    class Model(metaclass=derived):
        dynamic_init_method = method_entry(log)

    assert kinds(log) == ["build", "method"]
    assert type(Model) is derived


def test_double_installation_runs_each_entry_twice(log, meta):
    install(meta)
    install(meta)

    class Model(metaclass=meta):
        dynamic_init_fields = field_entry(log)
        dynamic_init_method = method_entry(log)

    assert kinds(log) == ["fields", "fields", "build", "method", "method"]
    assert all(entry[-1] is log[0][1] for entry in log)


def test_field_entry_error_ends_creation_before_the_build(log, meta):
    install(meta)
    boom = ValueError("field entry failed")

    def dynamic_init_fields(attrs):
        raise boom

    with pytest.raises(ValueError) as excinfo:
        meta("Model", (), {"dynamic_init_fields": dynamic_init_fields})
    assert excinfo.value is boom
    assert log == []


def test_previous_new_error_passes_through_without_method_entry(log):
    boom = LookupError("build failed")
    meta = make_metaclass(log, fail=boom)
    install(meta)
    with pytest.raises(LookupError) as excinfo:
        meta("Model", (), {"dynamic_init_method": method_entry(log)})
    assert excinfo.value is boom
    assert kinds(log) == ["build"]


def test_method_entry_error_after_the_build_reaches_the_class_statement(log, meta):
    install(meta)
    boom = KeyError("method entry failed")

    with pytest.raises(KeyError) as excinfo:

        class Model(metaclass=meta):
            def dynamic_init_method(new_class, attrs):
                log.append(("method", new_class, attrs))
                raise boom

    assert excinfo.value is boom
    assert kinds(log) == ["build", "method"]


def test_keyword_arguments_to_the_metaclass_are_refused(log, meta):
    class Before(metaclass=meta, flavour="plain"):
        pass

    install(meta)
    with pytest.raises(TypeError, match="flavour"):

        class After(metaclass=meta, flavour="plain"):
            pass

    assert kinds(log) == ["build"]


@pytest.mark.parametrize(
    ("make_argument", "error"),
    [
        pytest.param(lambda meta: {}, KeyError, id="empty"),
        pytest.param(lambda meta: {"Meta": meta}, KeyError, id="other-key"),
        pytest.param(lambda meta: {"metamodel": meta}, KeyError, id="lower-case-key"),
        pytest.param(lambda meta: types.SimpleNamespace(MetaModel=meta), TypeError, id="attribute"),
    ],
)
def test_argument_without_metamodel_installs_nothing(log, meta, make_argument, error):
    before = vars(meta)["__new__"]
    with pytest.raises(error):
        tarvo_base.patch_meta_model(make_argument(meta))
    assert vars(meta)["__new__"] is before

    class Model(metaclass=meta):
        dynamic_init_fields = field_entry(log)

    assert kinds(log) == ["build"]
