#pragma once

class TDM;
class TVodAdoPublic;

namespace client {

// The session's operator fields from the server's login answer.
void takeOperator(TDM &dm, TVodAdoPublic &pub);

} // namespace client
