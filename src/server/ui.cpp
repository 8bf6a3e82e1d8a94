/*
 * Renders the operator page: showui fills the template's {version} and {name} placeholders from
 * the server's version text and display name and returns it as UTF-8 HTML.
 */
#include "server/server.hpp"

namespace qel::server {

namespace {
// The stop button always calls the default port on localhost.
constexpr std::string_view kPageTemplate = R"(
<html>
	<head>
		<title>{version}</title>
		<style type="text/css">
			.command { width: 200px; }
		</style>
	</head>
	<body>
		<h1>{version}</h1>
		<div>
			<hr>
			<form>
				<input type="button" class="command" name="quit" value="Arresta {name}" onclick="document.location='http://localhost:2003/quit'">
			</form>
			<hr>
		</div>
	</body>
</html>)";

void replaceAll(std::string& text, std::string_view key, std::string_view value) {
    // The next search starts past the inserted value, so a value that contains the key is not
    // rescanned: key "{name}" with value "{name}!" is replaced once, not endlessly.
    for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size()))
        text.replace(pos, key.size(), value);
}
}  // namespace

void Server::showui(http::Response& response) const {
    std::string page(kPageTemplate);
    replaceAll(page, "{version}", versionText_);
    replaceAll(page, "{name}", displayName_);
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(page);
}

}  // namespace qel::server
