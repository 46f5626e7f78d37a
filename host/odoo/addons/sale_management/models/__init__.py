from . import sale_order_template
from . import sale_order_template_line
from . import sale_order
