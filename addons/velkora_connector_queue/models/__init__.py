from . import multi_channel_sale
