"""The campaign review: every notification payload of a campaign, on every iPhone of the
device table, light and dark, into one static folder (`python3 -m campaign_review`, which
scripts/preview runs)."""
