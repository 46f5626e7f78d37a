from . import channel_stock_preview
from . import channel_order_lookup
