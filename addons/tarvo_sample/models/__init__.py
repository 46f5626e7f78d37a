from . import tarvo_sample
