# The feedback contact address the settings page shows and copies; whoever distributes
# Kolvane sets their own (cmake -DKOLVANE_FEEDBACK_EMAIL=...).
set(KOLVANE_FEEDBACK_EMAIL "feedback@kolvane.example" CACHE STRING "Feedback e-mail address shown on the settings page")
target_compile_definitions(app PRIVATE KOLVANE_FEEDBACK_EMAIL="${KOLVANE_FEEDBACK_EMAIL}")
