"""The review's command-line help, shaped as the programs' own help is."""

from __future__ import annotations

import argparse
from typing import Iterable


class HelpFormatter(argparse.HelpFormatter):
    """The help begins "Usage:", as the programs' own help does."""

    def add_usage(self, usage: str | None, actions: Iterable[argparse.Action],
                  groups: Iterable[argparse._ArgumentGroup],
                  prefix: str | None = None) -> None:
        super().add_usage(usage, actions, groups, "Usage: " if prefix is None else prefix)
