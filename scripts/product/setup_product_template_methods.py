import math

_SYNCED_FIELDS = (
    "weight_configure",
    "weight",
    "width_configure",
    "width",
    "height_configure",
    "height",
    "lenth_configure",
    "length",
)


def _validation_error():
    # The script sees only its namespace: Odoo's exceptions when the caller
    # bound them there, otherwise the class is looked up only now, when a value
    # is refused, so that the methods can be set up without Odoo importable.
    try:
        return exceptions.ValidationError
    except NameError:
        from odoo.exceptions import ValidationError

        return ValidationError


def _check_finite(self, vals):
    # NaN and infinity would be stored as they are while no conversion can
    # follow them: refuse them before anything is written.
    for name in _SYNCED_FIELDS:
        value = vals.get(name)
        if isinstance(value, bool) or value is None:
            continue
        try:
            number = float(value)
        except (TypeError, ValueError):
            continue
        if not math.isfinite(number):
            raise _validation_error()(
                "%s must be a finite number, not %s." % (self._fields[name].string, value)
            )


def _compute_inch_uom(self):
    # Unit names are translatable: search the English name so that the inch
    # is found whatever the language of the context.
    units = self.env["uom.uom"].with_context(lang="en_US")
    for obj in self:
        inch_uoms = units.search([("name", "=", "in")])
        if inch_uoms:
            obj.inch_uom_id = inch_uoms[0].id
        else:
            obj.inch_uom_id = False


setattr(cls, "_compute_inch_uom", _compute_inch_uom)


@api.model
def create(self, vals):
    # The parent writes the variant-related values it was given (the display
    # weight among them) back through write. Under "updated_weight" that
    # write stores them and stops before converting, so that the steps below
    # alone decide which side wins; the record keeps the caller's context.
    _check_finite(self, vals)
    created = super(cls, self.with_context(updated_weight=1)).create(vals)
    res = self.browse(created.ids)
    if vals.get("weight_configure"):
        res.update_weight()
        weight = res.weight
        if res.product_variant_ids:
            for variant in res.product_variant_ids:
                variant.weight = weight
    for field_name, method_name in (
        ("weight", "update_weight_configure"),
        ("width_configure", "update_width"),
        ("width", "update_width_configure"),
        ("height_configure", "update_height"),
        ("height", "update_height_configure"),
        ("length", "update_lenth_configure"),
        ("lenth_configure", "update_lenth"),
    ):
        if vals.get(field_name):
            getattr(res, method_name)()
    res._onchange_volume()
    return res


setattr(cls, "create", create)


def _compute_volume_uom(self):
    for obj in self:
        value = False
        cubic_foot = self.env.ref("uom.product_uom_cubic_foot")
        cubic_meter = self.env.ref("uom.product_uom_cubic_meter")
        volume_uom = obj._get_volume_uom_id_from_ir_config_parameter()
        if cubic_foot and volume_uom and cubic_foot.id == volume_uom.id:
            value = self.env.ref("uom.product_uom_foot").id
        if cubic_meter and volume_uom and cubic_meter.id == volume_uom.id:
            value = self.env.ref("uom.product_uom_meter").id
        obj.volume_uom_id = value


setattr(cls, "_compute_volume_uom", _compute_volume_uom)


def update_weight(self):
    for obj in self:
        if not obj.weight_configure:
            continue
        weight_uom = obj._get_weight_uom_id_from_ir_config_parameter()
        kg_uom = self.env.ref("uom.product_uom_kgm")
        obj.with_context(updated_weight=1).weight = (
            weight_uom.factor * obj.weight_configure / kg_uom.factor
        )


setattr(cls, "update_weight", update_weight)


# The guarded steps below ignore their errors. A refused nested write has
# already put its value into the cache, and a database error aborts the
# transaction: the savepoint rolls both back, so a failed step leaves nothing.
def update_weight_configure(self):
    for obj in self:
        if not obj.weight:
            continue
        weight_uom = obj._get_weight_uom_id_from_ir_config_parameter()
        try:
            with self.env.cr.savepoint():
                obj.with_context(update_weight_configure=1).weight_configure = (
                    obj.weight / weight_uom.factor
                )
        except Exception:  # noqa: BLE001, S110 - the step ignores its errors
            pass


setattr(cls, "update_weight_configure", update_weight_configure)


def update_width(self):
    for obj in self:
        if not obj.width_configure:
            continue
        inch_uom = obj.inch_uom_id
        cm_uom = self.env.ref("uom.product_uom_cm")
        if not inch_uom:
            continue
        try:
            with self.env.cr.savepoint():
                obj.with_context(update_width=1).width = (
                    inch_uom.factor * obj.width_configure / cm_uom.factor
                )
        except Exception:  # noqa: BLE001, S110 - the step ignores its errors
            pass


setattr(cls, "update_width", update_width)


def update_width_configure(self):
    for obj in self:
        if not obj.width:
            continue
        inch_uom = obj.inch_uom_id
        cm_uom = self.env.ref("uom.product_uom_cm")
        if not inch_uom:
            continue
        try:
            with self.env.cr.savepoint():
                obj.with_context(update_width_configure=1).width_configure = (
                    cm_uom.factor * obj.width / inch_uom.factor
                )
        except Exception:  # noqa: BLE001, S110 - the step ignores its errors
            pass


setattr(cls, "update_width_configure", update_width_configure)


def update_height(self):
    for obj in self:
        if not obj.height_configure:
            continue
        inch_uom = obj.inch_uom_id
        cm_uom = self.env.ref("uom.product_uom_cm")
        if not inch_uom:
            continue
        try:
            with self.env.cr.savepoint():
                obj.with_context(update_height=1).height = (
                    inch_uom.factor * obj.height_configure / cm_uom.factor
                )
        except Exception:  # noqa: BLE001, S110 - the step ignores its errors
            pass


setattr(cls, "update_height", update_height)


def update_height_configure(self):
    for obj in self:
        if not obj.height:
            continue
        inch_uom = obj.inch_uom_id
        cm_uom = self.env.ref("uom.product_uom_cm")
        if not inch_uom:
            continue
        try:
            with self.env.cr.savepoint():
                obj.with_context(update_height_configure=1).height_configure = (
                    cm_uom.factor * obj.height / inch_uom.factor
                )
        except Exception:  # noqa: BLE001, S110 - the step ignores its errors
            pass


setattr(cls, "update_height_configure", update_height_configure)


def update_lenth(self):
    for obj in self:
        if not obj.lenth_configure:
            continue
        inch_uom = obj.inch_uom_id
        cm_uom = self.env.ref("uom.product_uom_cm")
        if not inch_uom:
            continue
        try:
            with self.env.cr.savepoint():
                obj.with_context(update_lenth=1).length = (
                    inch_uom.factor * obj.lenth_configure / cm_uom.factor
                )
        except Exception:  # noqa: BLE001, S110 - the step ignores its errors
            pass


setattr(cls, "update_lenth", update_lenth)


def update_lenth_configure(self):
    for obj in self:
        if not obj.length:
            continue
        inch_uom = obj.inch_uom_id
        cm_uom = self.env.ref("uom.product_uom_cm")
        if not inch_uom:
            continue
        try:
            with self.env.cr.savepoint():
                obj.with_context(update_lenth_configure=1).lenth_configure = (
                    cm_uom.factor * obj.length / inch_uom.factor
                )
        except Exception:  # noqa: BLE001, S110 - the step ignores its errors
            pass


setattr(cls, "update_lenth_configure", update_lenth_configure)


def write(self, vals):
    _check_finite(self, vals)
    res = super(cls, self).write(vals)
    # For each quantity: its metric update, the return on that update's key,
    # its display update, the return on that update's key.
    for field_name, method_name, key in (
        ("weight_configure", "update_weight", "updated_weight"),
        ("weight", "update_weight_configure", "update_weight_configure"),
        ("width_configure", "update_width", "update_width"),
        ("width", "update_width_configure", "update_width_configure"),
        ("height_configure", "update_height", "update_height"),
        ("height", "update_height_configure", "update_height_configure"),
        ("lenth_configure", "update_lenth", "update_lenth"),
        ("length", "update_lenth_configure", "update_lenth_configure"),
    ):
        if vals.get(field_name):
            for obj in self:
                getattr(obj, method_name)()
        if key in self.env.context:
            return res
    return res


setattr(cls, "write", write)
