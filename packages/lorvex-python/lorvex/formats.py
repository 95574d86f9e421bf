"""Python forms of DataWeave values that plain Python types cannot hold."""


class DWObject:
    """An object whose keys keep their order and may repeat.

    Deliberately not a dict: a dict would fold repeated keys, and json.dumps
    would write it itself instead of asking the conversion hook.
    """

    __slots__ = ("_pairs",)

    def __init__(self):
        self._pairs = []

    def add(self, key, value):
        self._pairs.append((key, value))

    def items(self):
        return list(self._pairs)

    def keys(self):
        return [key for key, _ in self._pairs]

    def values(self):
        return [value for _, value in self._pairs]

    def __iter__(self):
        return iter(self.keys())

    def __len__(self):
        return len(self._pairs)

    def __eq__(self, other):
        if not isinstance(other, DWObject):
            return NotImplemented
        return self._pairs == other._pairs

    __hash__ = None

    def __repr__(self):
        inner = ", ".join(f"{key!r}: {value!r}" for key, value in self._pairs)
        return f"DWObject({{{inner}}})"
