"""The order of records: ``_order`` and ``order`` strings applied to the rows of a registry."""


class Ordering:
    """Sorting of record ids by order terms (``"name desc, id"``), as ``search`` returns them."""

    def __init__(self, registry):
        self.registry = registry

    def order_ids(self, model, ids, order, depth=0):
        cls = type(model)
        order_terms = [
            part.split() for part in (order or cls._order or "id").split(",") if part.strip()
        ]
        if (
            order_terms == [["id"]]
            or order_terms == [["id", "asc"]]
            or order_terms == [["id", "ASC"]]
        ):
            return sorted(ids)
        rows = self.registry.store.get(cls._name, {})
        result = list(ids)
        for item in reversed(order_terms):
            fname = item[0].strip('"')
            descending = len(item) > 1 and item[1].lower() == "desc"
            key = self._order_key(model, cls, fname, rows, result, depth)
            result.sort(key=key, reverse=descending)
        return result

    def _order_key(self, model, cls, fname, rows, ids, depth):
        if fname == "id":
            return lambda rid: rid
        field = cls._fields.get(fname)
        if field is None:
            raise ValueError("Invalid field %r on model %r in order" % (fname, cls._name))
        if field.related and not field.store:
            records = model.sudo().with_context(active_test=False)

            def related_key(rid):
                value = records.browse(rid)[fname]
                value = value.id if hasattr(value, "_ids") else value
                return (value is None or value is False, value or 0)

            return related_key
        if not field.store or not field.column_type:
            raise ValueError("Cannot order %s by non-stored field %s" % (cls._name, fname))
        if field.type == "many2one" and depth < 2:
            targets = list({rows[rid].get(fname) for rid in ids if rows[rid].get(fname)})
            if len(targets) <= 1:
                return lambda rid: not rows[rid].get(fname)
            comodel = model.env[field.comodel_name]
            rank = {
                tid: position
                for position, tid in enumerate(self.order_ids(comodel, targets, None, depth + 1))
            }
            return lambda rid: (
                rows[rid].get(fname) is None or rows[rid].get(fname) is False,
                rank.get(rows[rid].get(fname), 0),
            )
        lang = model.env.lang or "en_US"

        def key(rid):
            value = rows[rid].get(fname)
            if isinstance(value, dict):
                value = field.get_translation(value, lang)
            if value is None or value is False and field.type not in ("boolean",):
                return (True, 0)
            return (False, value.lower() if isinstance(value, str) else value)

        return key

    def search_ordered(self, model, domain, offset=0, limit=None, order=None):
        ids = self.registry.domains.search_ids(model, domain)
        ordered = self.order_ids(model, list(ids), order)
        end = offset + limit if limit else None
        return ordered[offset:end]
