# The fields of this model are added in a later change.
