"""Remote calls of model methods."""

from . import model

__all__ = ["model"]
