#!/usr/bin/python3
"""The price service on a second SOAP stack: python3 backoffice_spyne.py 127.0.0.1 PORT

A spyne application (Soap11 in without a validator, Soap11 out; target
namespace urn:TerminalDeConsulta) served by wsgiref on the given address
only, at any path. Operations:
  buscarPreco(_cod_loja, _cod_mercadoria, _ip)  returns "<loja>|<item>|<ip>";
      the item "vazio" returns the empty text, the item "falha" raises a
      SOAP Fault (HTTP 500)
  vazio()  returns the empty text
Ends when its process group is killed.
"""
import logging
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from spyne import Application, Fault, ServiceBase, Unicode, rpc
from spyne.protocol.soap import Soap11
from spyne.server.wsgi import WsgiApplication


class TerminalDeConsulta(ServiceBase):
    # spyne keeps names with a leading underscore for itself: the parts are
    # declared under other names and sent under their own.
    @rpc(Unicode, Unicode, Unicode, _returns=Unicode,
         _in_variable_names={'cod_loja': '_cod_loja', 'cod_mercadoria': '_cod_mercadoria',
                             'ip': '_ip'},
         _out_variable_name='return')
    def buscarPreco(ctx, cod_loja, cod_mercadoria, ip):
        if cod_mercadoria == 'falha':
            raise Fault(faultcode='Server', faultstring='item desconhecido')
        if cod_mercadoria == 'vazio':
            return ''
        return '%s|%s|%s' % (cod_loja or '', cod_mercadoria or '', ip or '')

    @rpc(_returns=Unicode, _out_variable_name='return')
    def vazio(ctx):
        return ''


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    logging.basicConfig(level=logging.CRITICAL)
    app = Application([TerminalDeConsulta], tns='urn:TerminalDeConsulta',
                      in_protocol=Soap11(validator=None), out_protocol=Soap11())
    server = make_server(sys.argv[1], int(sys.argv[2]), WsgiApplication(app),
                         handler_class=QuietHandler)
    server.serve_forever()


if __name__ == '__main__':
    main()
