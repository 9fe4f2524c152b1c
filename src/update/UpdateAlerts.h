#pragma once
// What the update checker asks of the desktop: showing its three alerts and opening a web page.
// The desktop brings the application to the front before each alert and runs it modally.
#include <string>
#include <vector>

namespace vorenta {

struct UpdateAlert {
    enum class Style { informational, standard, warning };
    Style style = Style::standard;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // left to right; the first is the default
};

class UpdateAlerts {
public:
    virtual ~UpdateAlerts() = default;
    // Shows `alert` and returns the index of the chosen button.
    virtual int showAlert(const UpdateAlert& alert) = 0;
    // Opens a web address in the default browser. Only ever given http:// or https:// addresses.
    virtual void openAddress(const std::string& url) = 0;
};

}  // namespace vorenta
