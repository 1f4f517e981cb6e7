#include "link/dispatch_table.h"

#include <string>
#include <vector>

#include "base/error.h"
#include "base/text/split_list.h"
#include "link/dispatch_target.h"
#include "link/xor_text.h"

namespace dedar::link {

namespace {

class Fields {
public:
    explicit Fields(std::string_view message) : items_(text::SplitList(message, '|')) {}

    const std::string& operator[](std::size_t index) const {
        if (index >= items_.size()) {
            throw Error("List index out of bounds (" + std::to_string(index) + ")");
        }
        return items_[index];
    }
    std::size_t count() const { return items_.size(); }

private:
    std::vector<std::string> items_;
};

}  // namespace

void DispatchMessage(std::string_view message, const std::string& linkHost, DispatchTarget& target) {
    const Fields field(message);

    if (message.starts_with(kAccountPrefix)) {
        // The user is set before the password field is read: a message lacking it leaves the user set.
        target.setDatabaseUser(field[2]);
        target.setDatabasePassword(XorText(field[3], target.passwordKey()));
        target.openDatabase();
        target.setStatusPanel("Verbunden");
    }
    if (message.starts_with("KONFIG|DBPATH|")) {
        const std::string& path = field[3];
        target.setDatabasePath(path);
        // Five fields (the last one empty) mean: the database lies on the link's own host.
        target.setDatabaseHost(field.count() == 5 ? linkHost : field[2]);
    }
    if (field[0] == "FUNK" && field[2].find("02") != std::string::npos) {
        target.alarm();
    }
    if (field[0] == "UPDATE" && field[1] == "EMITTEL") {
        target.fms(field[2]);
    }
    if (field[0] == "UPDATE" && field[1] == "ANZEIGE") {
        target.anzeige();
    }
    if (field[0] == "EINSATZ" && field[1] == "UPDATE") {
        const std::string& number = field[2];
        if (number == target.displayOperation()) target.anzeige();
        target.makeoffene(false);
        target.makeeinsatz(number);
    }
}

}  // namespace dedar::link
