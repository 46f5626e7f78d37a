from . import channel_stock_preview
