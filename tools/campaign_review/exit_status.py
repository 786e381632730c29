"""The review's own exit statuses, the one table of them (the programs' statuses are the
programs' own: platform_tables.Limits reads them from the service program)."""

import enum


class ReviewExit(enum.IntEnum):
    # No error (with --strict: nor warning): the campaign can go.
    CLEAN = 0
    # At least one error (with --strict: or warning).
    FINDINGS = 1
    # The review itself could not run (no build, a payload named that does not exist, a
    # --baseline set that cannot be read, shards that do not belong together, a program that
    # crashed or hung, a lock or disk that fails): what it says, if anything, is not the
    # payloads' verdict.
    CANNOT_RUN = 2
    # The command line is wrong (EX_USAGE).
    USAGE = 64
    # The output folder cannot be made, is in use or holds what no review wrote, or the
    # --approve set cannot be made (EX_CANTCREAT).
    OUTPUT_FOLDER = 73
