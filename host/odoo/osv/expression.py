"""Domains: lists of ``(field_path, operator, value)`` leaves in prefix notation.

``DomainEvaluator`` finds the ids of the rows of a registry that match a
domain, after checking that the user may read the fields the domain names.
"""

import collections
import re
from collections.abc import Hashable

from .. import fields

NOT_OPERATOR = "!"
OR_OPERATOR = "|"
AND_OPERATOR = "&"
DOMAIN_OPERATORS = (NOT_OPERATOR, OR_OPERATOR, AND_OPERATOR)
TRUE_LEAF = (1, "=", 1)
FALSE_LEAF = (0, "=", 1)
TRUE_DOMAIN = [TRUE_LEAF]
FALSE_DOMAIN = [FALSE_LEAF]
TERM_OPERATORS = (
    "=",
    "!=",
    "<=",
    "<",
    ">",
    ">=",
    "=?",
    "=like",
    "=ilike",
    "like",
    "not like",
    "ilike",
    "not ilike",
    "in",
    "not in",
    "child_of",
    "parent_of",
    "any",
    "not any",
)
NEGATED_OPERATORS = {
    "!=": "=",
    "not in": "in",
    "not like": "like",
    "not ilike": "ilike",
    "not =like": "=like",
    "not =ilike": "=ilike",
}


def normalize_domain(domain):
    """The domain with the implicit ``&`` between consecutive terms made explicit."""
    if not domain:
        return [TRUE_LEAF]
    if not isinstance(domain, (list, tuple)):
        raise ValueError("Domains must be lists, got %r" % (domain,))
    result = []
    expected = 1
    for token in domain:
        if expected == 0:
            result[0:0] = [AND_OPERATOR]
            expected = 1
        if isinstance(token, (list, tuple)) and not isinstance(token, str):
            expected -= 1
            token = tuple(token)
        elif token in DOMAIN_OPERATORS:
            expected += 0 if token == NOT_OPERATOR else 1
        else:
            raise ValueError("Invalid domain term %r" % (token,))
        result.append(token)
    if expected != 0:
        raise ValueError("Domain %r is syntactically not correct." % (domain,))
    return result


def is_false(model, domain):
    """Whether the domain is false whatever the records (three-valued: -1 false, 0 unknown)."""
    stack = []
    for token in reversed(normalize_domain(domain)):
        if token == AND_OPERATOR:
            stack.append(min(stack.pop(), stack.pop()))
        elif token == OR_OPERATOR:
            stack.append(max(stack.pop(), stack.pop()))
        elif token == NOT_OPERATOR:
            stack.append(-stack.pop())
        elif token == TRUE_LEAF:
            stack.append(+1)
        elif token == FALSE_LEAF:
            stack.append(-1)
        elif token[1] in ("in", "not in") and not token[2]:
            stack.append(-1 if token[1] == "in" else +1)
        else:
            stack.append(0)
    return stack.pop() == -1


def _combine(operator, unit, zero, domains):
    result = []
    count = 0
    for domain in domains:
        if domain == unit:
            continue
        if domain == zero:
            return zero
        if domain:
            result += normalize_domain(domain)
            count += 1
    result = [operator] * (count - 1) + result
    return result or unit


def AND(domains):
    return _combine(AND_OPERATOR, [TRUE_LEAF], [FALSE_LEAF], domains)


def OR(domains):
    return _combine(OR_OPERATOR, [FALSE_LEAF], [TRUE_LEAF], domains)


def is_leaf(element):
    return isinstance(element, (list, tuple)) and len(element) == 3 and element[1] in TERM_OPERATORS


class DomainEvaluator:
    """Evaluation of domains on the rows of a registry, one leaf at a time."""

    def __init__(self, registry):
        self.registry = registry

    def search_ids_su(self, model_name, domain):
        return self.search_ids(self.registry.su_env()[model_name], domain)

    def check_search_access(self, model, domain, order=None):
        """Refuse a search whose domain or order names a field outside the user's groups.

        As Odoo 17 does before it runs a search that may match anything: every
        field on the domain's paths (with related paths, one2many inverses and
        their domains), the active field, and the first word of each order term;
        ordering by a relational field checks its comodel's order too.
        """
        if not is_false(model, domain):
            self.check_search_fields(model, domain, order)

    def check_search_fields(self, model, domain, order=None, seen=None):
        env = model.env
        if env.su:
            return
        cls = type(model)
        seen = (seen or set()) | {cls._name}
        names = collections.defaultdict(set)
        for term in (order or "").split(","):
            field = cls._fields.get(term.split()[0]) if term.strip() else None
            if field is not None:
                names[cls._name].add(field.name)
                if field.relational and field.comodel_name not in seen:
                    comodel = env[field.comodel_name]
                    self.check_search_fields(comodel, [], type(comodel)._order, seen)
        if "active" in cls._fields and env.context.get("active_test", True):
            names[cls._name].add("active")
        self._collect_domain_fields(env, cls, domain or [], names)
        for model_name, field_names in names.items():
            fields_ = self.registry.models[model_name]._fields
            self.registry.check_fields_groups(env, [fields_[name] for name in field_names], "read")

    def _collect_domain_fields(self, env, cls, domain, names):
        for term in domain:
            if not isinstance(term, (list, tuple)) or not isinstance(term[0], str):
                continue
            target = self._collect_path_fields(env, cls, term[0], names)
            if term[1] in ("child_of", "parent_of") and target._parent_store:
                self._collect_path_fields(env, target, target._parent_name, names)
            if term[1] in ("any", "not any"):
                self._collect_domain_fields(env, target, term[2], names)

    def _collect_path_fields(self, env, cls, path, names):
        """Add the fields of a dotted path to ``names``; the model the path ends on."""
        for fname in path.split("."):
            field = cls._fields.get(fname)
            if field is None:
                break
            names[cls._name].add(fname)
            if field.type == "one2many" and field.inverse_name:
                names[field.comodel_name].add(field.inverse_name)
                domain = domain_list(field, env[cls._name])
                self._collect_domain_fields(env, type(env[field.comodel_name]), domain, names)
            if field.related:
                self._collect_path_fields(env, cls, field.related, names)
            if field.relational:
                cls = type(env[field.comodel_name])
        return cls

    def search_ids(self, model, domain, among=None):
        """Ids of ``model``'s records matching the domain (among ``among`` when given)."""
        self.registry.check_not_aborted()
        cls = type(model)
        env = model.env
        universe = set(among if among is not None else self.registry.store.get(cls._name, ()))
        items = normalize_domain(domain or [])
        if (
            "active" in cls._fields
            and env.context.get("active_test", True)
            and not any(
                isinstance(item, (list, tuple)) and str(item[0]).split(".")[0] == "active"
                for item in items
            )
        ):
            rows = self.registry.store[cls._name]
            universe = {rid for rid in universe if rows[rid].get("active")}
        if items == [] or items == [(1, "=", 1)]:
            return universe
        position = [0]
        return self._eval_node(env, cls, universe, items, position)

    def _eval_node(self, env, cls, universe, items, position):
        token = items[position[0]]
        position[0] += 1
        if token == "!":
            return universe - self._eval_node(env, cls, universe, items, position)
        if token == "&":
            if self._narrows_first(cls, items, position[0]):
                # two terms, the second on an indexed column: it picks the rows
                # that the first then tests, as a database would use the index
                first, second = items[position[0] : position[0] + 2]
                position[0] += 2
                narrowed = self._eval_leaf(env, cls, universe, second)
                return self._eval_leaf(env, cls, narrowed, first)
            first = self._eval_node(env, cls, universe, items, position)
            return self._eval_node(env, cls, first, items, position)
        if token == "|":
            first = self._eval_node(env, cls, universe, items, position)
            return first | self._eval_node(env, cls, universe - first, items, position)
        return self._eval_leaf(env, cls, universe, token)

    def _eval_leaf(self, env, cls, universe, leaf):
        if not isinstance(leaf, (list, tuple)) or len(leaf) != 3:
            raise ValueError("Invalid leaf %r in domain" % (leaf,))
        left, operator, value = leaf
        if not isinstance(left, str):
            return set(universe) if (left, operator, value) == (1, "=", 1) else set()
        operator = operator.lower()
        if operator == "<>":
            operator = "!="
        if operator == "=?":
            if value is None or value is False:
                return set(universe)
            operator = "="
        if not universe:
            return set()
        path = left.split(".")
        field = cls._fields.get(path[0])
        if field is None:
            raise ValueError(
                "Invalid field %s.%s in leaf %s" % (cls._name, path[0], str(tuple(leaf)))
            )
        if path[0] == "id":
            return self._eval_scalar(field, universe, operator, value, lambda rid: rid)
        if field.related and not field.store:
            return self._eval_leaf(
                env, cls, universe, (".".join(field.related.split(".") + path[1:]), operator, value)
            )
        if not field.store:
            return self._eval_searched(env, cls, universe, field, operator, value)
        if len(path) > 1 or operator in ("any", "not any"):
            return self._eval_path(env, field, universe, path, operator, value)
        if field.relational:
            return self._eval_relational(env, field, universe, operator, value)
        candidates = self._indexed_candidates(cls, field, universe, operator, value)
        if candidates is not None:
            universe = candidates
        rows = self.registry.store[cls._name]
        if field.translate:
            lang = env.lang or "en_US"

            def get(rid):
                stored = rows[rid].get(field.name)
                return field.get_translation(stored, lang) if isinstance(stored, dict) else stored

        else:
            name = field.name

            def get(rid):
                return rows[rid].get(name)

        return self._eval_scalar(field, universe, operator, value, get)

    def _narrows_first(self, cls, items, start):
        terms = items[start : start + 2]
        if len(terms) < 2 or not all(_is_term(term) for term in terms):
            return False
        # a field with groups is checked when its term is evaluated, whatever it finds
        fields = [cls._fields.get(term[0]) if isinstance(term[0], str) else None for term in terms]
        if any(field is None or field.groups for field in fields):
            return False
        return not self._uses_index(cls, fields[0], terms[0]) and self._uses_index(
            cls, fields[1], terms[1]
        )

    def _uses_index(self, cls, field, term):
        _left, operator, value = term
        return (
            isinstance(operator, str)
            and not field.relational
            and self._indexed_candidates(cls, field, (), operator.lower(), value) is not None
        )

    def _indexed_candidates(self, cls, field, universe, operator, value):
        """The rows of ``universe`` that the column's index holds under the term's values, or
        None when the term cannot use an index (no index, a negative term, an empty value)."""
        index = self.registry.m2o_index.get((cls._name, field.name))
        if index is None or operator not in ("=", "in") or field.type == "boolean":
            return None
        values = value if operator == "in" and isinstance(value, (list, tuple, set)) else [value]
        if not all(values) or not all(isinstance(item, Hashable) for item in values):
            return None
        return {
            rid
            for item in values
            for rid in index.get(self._scalar_value(field, item), ())
            if rid in universe
        }

    def _eval_searched(self, env, cls, universe, field, operator, value):
        if not field.search:
            raise ValueError("Non-stored field %s cannot be searched." % field)
        method = field.search if callable(field.search) else getattr(env[cls._name], field.search)
        domain = (
            method(env[cls._name], operator, value)
            if callable(field.search)
            else method(operator, value)
        )
        self.check_search_fields(env[cls._name], domain)
        return self.search_ids(
            env[cls._name].with_context(active_test=False), domain, among=universe
        )

    def _eval_path(self, env, field, universe, path, operator, value):
        if not field.relational:
            raise ValueError("Invalid path %s: %s is not relational" % (".".join(path), field))
        comodel = env[field.comodel_name].with_context(active_test=False)
        negate = operator == "not any"
        if operator in ("any", "not any"):
            sub_domain = value
        elif field.type != "many2one" and operator in NEGATED_OPERATORS:
            # on a x2many path a negative term means that no linked record matches
            negate = True
            sub_domain = [(".".join(path[1:]), NEGATED_OPERATORS[operator], value)]
        else:
            sub_domain = [(".".join(path[1:]), operator, value)]
        matching = self.search_ids(comodel, sub_domain)
        found = self._linked_to(field, universe, matching)
        return universe - found if negate else found

    def _linked_to(self, field, universe, ids):
        """Ids of ``universe`` whose value of ``field`` holds one of ``ids``.

        Looked up backwards when that visits fewer rows than the universe holds,
        so a term on a big table costs what it finds, not the size of the table.
        """
        registry = self.registry
        if registry._followable(field) and registry._lookup_cost(field, ids) < len(universe):
            return registry._referrers(field, ids) & universe
        return {rid for rid in universe if ids.intersection(registry._links(field, rid))}

    def _relational_ids(self, env, field, operator, value):
        """Ids that a relational leaf's value names (names are searched on the comodel)."""
        comodel = env[field.comodel_name]
        if hasattr(value, "_ids"):
            return set(value._ids), False
        if isinstance(value, str):
            rec_name = type(comodel)._rec_name or "id"
            name_op = (
                "=" if operator in ("=", "!=", "in", "not in") else operator.replace("not ", "")
            )
            self.check_search_access(comodel, [(rec_name, name_op, value)])
            return self.search_ids(
                comodel.with_context(active_test=False), [(rec_name, name_op, value)]
            ), False
        if isinstance(value, (list, tuple)):
            ids = set()
            has_false = False
            for item in value:
                if item is False or item is None:
                    has_false = True
                elif isinstance(item, str):
                    ids |= self._relational_ids(env, field, "=", item)[0]
                else:
                    ids.add(item.id if hasattr(item, "_ids") else item)
            return ids, has_false
        if value is False or value is None:
            return set(), True
        return {value}, False

    def _eval_relational(self, env, field, universe, operator, value):
        if operator in ("child_of", "parent_of"):
            return self._eval_hierarchy(env, field, universe, operator, value)
        negative = operator in ("!=", "not in", "not like", "not ilike", "not =like", "not =ilike")
        ids, has_false = self._relational_ids(env, field, operator, value)
        if operator in ("<", ">", "<=", ">="):
            return self._eval_scalar(
                field,
                universe,
                operator,
                value,
                lambda rid: (self.registry._links(field, rid) or (None,))[0],
            )
        if not has_false:
            found = self._linked_to(field, universe, ids)
        else:
            found = set()
            for rid in universe:
                links = self.registry._links(field, rid)
                if not links or ids.intersection(links):
                    found.add(rid)
        return universe - found if negative else found

    def _eval_hierarchy(self, env, field, universe, operator, value):
        comodel = type(env[field.comodel_name])
        ids, _has_false = self._relational_ids(env, field, "=", value)
        parent = comodel._parent_name
        rows = self.registry.store[comodel._name]
        family = set(ids)
        changed = True
        while changed:
            changed = False
            for rid, row in rows.items():
                if operator == "child_of" and rid not in family and row.get(parent) in family:
                    family.add(rid)
                    changed = True
                if (
                    operator == "parent_of"
                    and rid in family
                    and row.get(parent)
                    and row[parent] not in family
                ):
                    family.add(row[parent])
                    changed = True
        return {rid for rid in universe if family.intersection(self.registry._links(field, rid))}

    def _scalar_value(self, field, value):
        if field.type == "date" and isinstance(value, str):
            return fields.Date.to_date(value)
        if field.type == "datetime" and isinstance(value, str):
            return fields.Datetime.to_datetime(value)
        if field.type == "datetime" and not hasattr(value, "hour") and hasattr(value, "year"):
            return fields.Datetime.to_datetime(value)
        return value

    def _eval_scalar(self, field, universe, operator, value, get):
        test = self._scalar_test(field, operator, value)
        return {rid for rid in universe if test(get(rid))}

    def _scalar_test(self, field, operator, value):
        is_null = _null_test(field)
        if operator in ("=", "!="):
            if value is False or value is None:
                base = is_null
            elif field.type == "boolean":
                wanted = bool(value)

                def base(stored):
                    return bool(stored) == wanted

            else:
                wanted = self._scalar_value(field, value)

                def base(stored):
                    return stored == wanted and stored is not None

            return base if operator == "=" else (lambda stored: not base(stored))
        if operator in ("in", "not in"):
            items = list(value) if isinstance(value, (list, tuple, set)) else [value]
            has_false = any(item is False or item is None for item in items)
            wanted = {
                self._scalar_value(field, item)
                for item in items
                if item is not False and item is not None
            }

            def base(stored):
                return (has_false and is_null(stored)) or (not is_null(stored) and stored in wanted)

            return base if operator == "in" else (lambda stored: not base(stored))
        if operator in ("<", ">", "<=", ">="):
            bound = self._scalar_value(field, value)
            compare = {
                "<": lambda a: a < bound,
                ">": lambda a: a > bound,
                "<=": lambda a: a <= bound,
                ">=": lambda a: a >= bound,
            }[operator]
            return lambda stored: stored is not None and stored is not False and compare(stored)
        if operator in (
            "like",
            "ilike",
            "=like",
            "=ilike",
            "not like",
            "not ilike",
            "not =like",
            "not =ilike",
        ):
            positive = operator.replace("not ", "")
            regex = _like_regex("" if value is False or value is None else value, positive)

            def base(stored):
                return not is_null(stored) and bool(regex.match(str(stored)))

            return base if not operator.startswith("not ") else (lambda stored: not base(stored))
        raise ValueError("Invalid operator %r in domain term on %s" % (operator, field))


def _like_regex(pattern, operator):
    text = str(pattern)
    if not operator.startswith("="):
        text = "%" + text + "%"
    # PostgreSQL's LIKE: a backslash makes the character after it literal
    parts = re.findall(r"\\(.)|(.)", text, re.DOTALL)
    expression = "".join(
        re.escape(literal)
        if literal
        else ".*"
        if ch == "%"
        else "."
        if ch == "_"
        else re.escape(ch)
        for literal, ch in parts
    )
    return re.compile(
        "^%s$" % expression, re.IGNORECASE | re.DOTALL if "ilike" in operator else re.DOTALL
    )


def _is_term(item):
    return isinstance(item, (list, tuple)) and len(item) == 3


def _null_test(field):
    if field.type == "boolean":
        return lambda stored: not stored
    if field.type in ("integer", "float", "monetary"):
        return lambda stored: stored is None
    return lambda stored: stored is None or stored is False or stored == ""


def domain_list(field, records):
    """A relational field's domain as a list (a callable one called on ``records``)."""
    domain = field.domain(records) if callable(field.domain) else field.domain
    return domain if isinstance(domain, list) else []
