"""Domains: lists of ``(field_path, operator, value)`` leaves in prefix notation."""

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
